add_executable(fuzz_config ${CMAKE_CURRENT_LIST_DIR}/config_fuzzer.cpp)
target_link_libraries(fuzz_config PRIVATE items quv_options)
target_link_options(fuzz_config PRIVATE -fsanitize=fuzzer)
