#pragma once

// Checks, before the application object exists, that the browser engine can start in this process: as root,
// Chromium runs only with its sandbox switched off (QTWEBENGINE_DISABLE_SANDBOX=1). When it cannot, the reason and
// its fix go to standard error and, where a display is there, into an error box; the answer is then false and
// the program ends with exit code 0, as for an engine that cannot start.
bool EngineMayStart(int &argc, char **argv);

// The error box text for root without the sandbox switched off.
extern const char RootWithoutSandboxText[];
