#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the program on a violated internal contract, naming the condition. Callers never reach it from input.
#define KX_REQUIRE(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "Assertion failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);                    \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)
