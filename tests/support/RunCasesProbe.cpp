// Cases that skip, pass and fail as asked, for the check of RunCases' exit status (check-run-cases).
#include "RunCases.h"

TEST(Probe, Skips)
{
    GTEST_SKIP() << "as asked";
}

TEST(Probe, Passes) {}

TEST(Probe, Fails)
{
    FAIL() << "as asked";
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RunCases();
}
