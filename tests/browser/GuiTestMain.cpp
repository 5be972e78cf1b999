// Test main for suites that need the browser engine and an application object.
#include "RunCases.h"
#include "browser/Application.h"
#include "browser/RuntimeSetup.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // ctest lists the cases on a machine without a display, before any wrapper starts one.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    if (!PrepareBrowserRuntime()) {
        fprintf(stderr, "the browser engine cannot start here\n");
        return 1;
    }
    TQuvApplication app(argc, argv);
    return RunCases();
}
