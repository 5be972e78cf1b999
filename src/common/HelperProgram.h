#pragma once

#include <string>

// A helper program of ours: beside the calling program (a build folder, or a copy of the program with its helpers),
// else in its installed place relative to the calling program's folder, so that the package's prefix (/usr) and a
// local one (/usr/local) both work. Needs no Qt, for programs that exec a helper before loading anything.
std::string HelperProgramPath(const char *name);
