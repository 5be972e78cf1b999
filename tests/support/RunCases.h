#pragma once

#include <gtest/gtest.h>

// The GUI mains' RUN_ALL_TESTS: a run whose every case skipped ends with 77, which ctest counts as skipped
// (SKIP_RETURN_CODE), so that an entry for a whole fixture whose cases all skipped does not pass.
inline int RunCases()
{
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest &run = *::testing::UnitTest::GetInstance();
    const bool allSkipped = run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count();
    return result == 0 && allSkipped ? 77 : result;
}
