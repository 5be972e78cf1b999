# fuzz_fleet: the fleet's commands, statuses and replies as they arrive from a broker.
add_executable(fuzz_fleet ${CMAKE_CURRENT_LIST_DIR}/fleet_fuzzer.cpp)
target_link_libraries(fuzz_fleet PRIVATE fleet_wire quv_options)
target_link_options(fuzz_fleet PRIVATE -fsanitize=fuzzer)
