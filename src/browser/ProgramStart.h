#pragma once

#include <QString>

#include <functional>

// The start both programs share: --help and --version answered from usage, the engine's preconditions checked,
// beforeApplication given the data folder (for what Qt reads from the environment when it starts), the application
// object made; then run gets the data folder. Answers run's exit code, or 0 when the engine cannot start (what it
// lacks is said before).
int StartBrowserProgram(int argc, char *argv[], const char *usage, const std::function<int(const QString &)> &run,
                        const std::function<void(const QString &)> &beforeApplication = {});
