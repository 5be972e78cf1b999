# fuzz_url: URL splitting, the masked diagnostic and the reply-line splitting of the connection cache.
add_executable(fuzz_url ${CMAKE_CURRENT_LIST_DIR}/url_fuzzer.cpp)
target_link_libraries(fuzz_url PRIVATE service quv_options)
target_link_options(fuzz_url PRIVATE -fsanitize=fuzzer)
