# bench_display: the runner's CPU on the demo panel with its display off by the schedule against on, in turns. Run it
# on an X server: tests/browser/run-x11 build/bench/bench_display [MINUTES [PERIOD-SECONDS]]
if(TARGET runner_harness)
    add_executable(bench_display ${CMAKE_CURRENT_LIST_DIR}/display_bench.cpp)
    target_link_libraries(bench_display PRIVATE bench_support runner_harness quv_options)
    target_compile_definitions(bench_display PRIVATE QUVDESKRUN_PATH="$<TARGET_FILE:QuvDeskRun>"
                               DEMO_ACCOUNTS="${PROJECT_SOURCE_DIR}/tools/fakecloud/accounts.example.json")
    add_dependencies(bench_display QuvDeskRun)
endif()
