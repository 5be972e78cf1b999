# bench_relogin: 1,000 re-login cycles (session expired, caught before its error page loads, re-login, load,
# refit) in the runner's window against 1,000 plain reloads of the same page, and the process tree's memory after
# 1,000 cycles against after 100. Run it on an X server: tests/browser/run-x11 build/bench/bench_relogin
if(TARGET runner_harness)
    add_executable(bench_relogin ${CMAKE_CURRENT_LIST_DIR}/relogin_bench.cpp)
    target_link_libraries(bench_relogin PRIVATE runner_harness quv_options)
endif()
