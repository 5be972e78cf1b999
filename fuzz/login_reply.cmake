add_executable(fuzz_login_reply ${CMAKE_CURRENT_LIST_DIR}/login_reply_fuzzer.cpp)
target_link_libraries(fuzz_login_reply PRIVATE items quv_options)
target_link_options(fuzz_login_reply PRIVATE -fsanitize=fuzzer)
