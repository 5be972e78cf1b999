# bench_recovery: per fault (service not yet listening, service stopped for 20 s, expired session, killed render
# process, hung page) the time until the fitted page is back, as a ratio to the runner's cold start; the status
# page's delay; idle CPU with the watchdog and memory guard on against off. Run it on an X server:
# tests/browser/run-x11 build/bench/bench_recovery
if(TARGET runner_harness)
    add_executable(bench_wake_cost ${CMAKE_CURRENT_LIST_DIR}/wake_cost.cpp)
    add_executable(bench_recovery ${CMAKE_CURRENT_LIST_DIR}/recovery_bench.cpp)
    target_link_libraries(bench_recovery PRIVATE bench_support runner_harness quv_options)
    target_compile_definitions(bench_recovery PRIVATE QUVDESKRUN_PATH="$<TARGET_FILE:QuvDeskRun>"
                                                      WAKE_COST_PATH="$<TARGET_FILE:bench_wake_cost>")
    add_dependencies(bench_recovery QuvDeskRun bench_wake_cost)
endif()
