# bench_archive: loading and saving data files of 10 to 100,000 items in both archive formats.
add_executable(bench_archive ${CMAKE_CURRENT_LIST_DIR}/archive_bench.cpp)
target_link_libraries(bench_archive PRIVATE objstore benchmark::benchmark quv_options)
