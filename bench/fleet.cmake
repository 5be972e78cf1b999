# bench_fleet: QuvDeskTool fleet --json reading 200 simulated panels from a Mosquitto broker against mosquitto_sub
# reading the same retained topics, and the wake-ups a minute an idle fleet link adds to the runner (the mean of five
# minutes, or as many as given). Run it on an X server: tests/browser/run-x11 build/bench/bench_fleet [MINUTES]
if(TARGET runner_startup AND TARGET fleet_test_support)
    add_executable(bench_fleet ${CMAKE_CURRENT_LIST_DIR}/fleet_bench.cpp)
    target_link_libraries(bench_fleet PRIVATE bench_support fleet fleet_test_support items test_support quv_options)
    target_compile_definitions(bench_fleet PRIVATE QUVDESKTOOL_PATH="$<TARGET_FILE:QuvDeskTool>")
    add_dependencies(bench_fleet QuvDeskTool)
endif()
