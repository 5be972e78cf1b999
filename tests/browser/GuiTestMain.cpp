// Test main for suites that need the browser engine and an application object.
#include "browser/Application.h"
#include "browser/RuntimeSetup.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!PrepareBrowserRuntime()) {
        fprintf(stderr, "the browser engine cannot start here\n");
        return 1;
    }
    TQuvApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
