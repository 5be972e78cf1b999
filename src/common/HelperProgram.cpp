/*
 * Finds a helper from the running program's own path: an executable file beside it wins, else the
 * installed place is returned without a check that it exists.
 */
#include "HelperProgram.h"

#include <unistd.h>

std::string HelperProgramPath(const char *name)
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path = length > 0 ? std::string(self, size_t(length)) : std::string("/usr/bin/");
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    const std::string beside = folder + name;
    if (access(beside.c_str(), X_OK) == 0)
        return beside;
    return folder + QUV_HELPERS_FROM_BIN "/" + name;
}
