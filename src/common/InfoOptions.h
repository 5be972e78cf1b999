#pragma once

#include <optional>

// Answers "--help" (usage on standard output) and "--version" for a window program, which otherwise takes no
// arguments of its own. The exit code (0) when one of them was the only argument; nullopt otherwise.
std::optional<int> AnswerInfoOption(int argc, char **argv, const char *usage);
