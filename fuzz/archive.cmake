# fuzz_archive: any bytes as a data file, opened by format detection and read as the item manager reads it.
if(QUV_FUZZ)
    add_executable(fuzz_archive ${CMAKE_CURRENT_LIST_DIR}/archive_fuzzer.cpp)
    target_link_libraries(fuzz_archive PRIVATE objstore quv_options)
    target_compile_options(fuzz_archive PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_archive PRIVATE -fsanitize=fuzzer)
endif()
