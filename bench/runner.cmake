# bench_runner: time from starting QuvDeskRun to its page's load end and the process tree's memory once it shows,
# against a bare Qt WebEngine window and Debian's chromium in kiosk mode loading the same page. Run it on an X
# server: tests/browser/run-x11 build/bench/bench_runner
if(TARGET runner_startup)
    add_executable(bench_bare_webview ${CMAKE_CURRENT_LIST_DIR}/bare_webview.cpp)
    target_link_libraries(bench_bare_webview PRIVATE Qt6::WebEngineWidgets quv_options)

    add_executable(bench_runner ${CMAKE_CURRENT_LIST_DIR}/runner_bench.cpp)
    target_link_libraries(bench_runner PRIVATE items test_support quv_options)
    target_compile_definitions(bench_runner PRIVATE QUVDESKRUN_PATH="$<TARGET_FILE:QuvDeskRun>"
                                                    BARE_WEBVIEW_PATH="$<TARGET_FILE:bench_bare_webview>")
    add_dependencies(bench_runner QuvDeskRun bench_bare_webview)
endif()
