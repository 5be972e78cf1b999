# bench_page_cost: CPU time and memory of showing the stand-in's demo page for five minutes (--seconds N) in
# QuvDeskRun, in a bare Qt WebEngine window and in chromium --kiosk with the runner's engine switches, as ratios to
# the bare window. Run it on an X server: tests/browser/run-x11 build/bench/bench_page_cost [--seconds N]
# bench_bare_webview comes from runner.cmake, under the same condition.
if(TARGET runner_startup AND TARGET fakecloud_client)
    add_executable(bench_page_cost ${CMAKE_CURRENT_LIST_DIR}/page_cost_bench.cpp)
    target_link_libraries(bench_page_cost PRIVATE browser runner_folder fakecloud_client quv_options)
    target_compile_definitions(bench_page_cost PRIVATE
        QUVDESKRUN_PATH="$<TARGET_FILE:QuvDeskRun>" BARE_WEBVIEW_PATH="$<TARGET_FILE:bench_bare_webview>"
        DEMO_ACCOUNTS="${PROJECT_SOURCE_DIR}/tools/fakecloud/accounts.example.json")
    add_dependencies(bench_page_cost QuvDeskRun bench_bare_webview)
endif()
