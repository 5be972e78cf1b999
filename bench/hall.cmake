# bench_hall: the time until the hall page in headless chromium shows the full hall of 200 and of 2,000 simulated
# panels, against mosquitto_sub receiving the same retained messages. The broker's WebSocket listener binds every
# address, so it runs in a network namespace of its own: tests/browser/run-netns build/bench/bench_hall
if(TARGET hall_page AND TARGET runner_process AND TARGET fleet_test_support)
    add_executable(bench_hall ${CMAKE_CURRENT_LIST_DIR}/hall_bench.cpp)
    target_link_libraries(bench_hall PRIVATE bench_support chrome_driver fleet fleet_test_support quv_options)
    target_compile_definitions(bench_hall PRIVATE QUV_HALL_DIR="${QUV_HALL_DIR}")
    add_dependencies(bench_hall hall_page)
endif()
