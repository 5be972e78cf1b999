/*
 * Compares a sole argument with two fixed options and answers on standard output; any other
 * command line gives nullopt.
 */
#include "InfoOptions.h"

#include <cstdio>
#include <cstring>

std::optional<int> AnswerInfoOption(int argc, char **argv, const char *usage)
{
    if (argc < 2)
        return std::nullopt;
    // A program started as /usr/bin/tool prints its version under the name tool.
    const char *name = std::strrchr(argv[0], '/') ? std::strrchr(argv[0], '/') + 1 : argv[0];
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", name, QUV_VERSION);
        return 0;
    }
    return std::nullopt; // Qt's own options (-platform, -style) stay with the application object
}
