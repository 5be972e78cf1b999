# bench_httpcache: 1,000 sequential HTTPS Lumiface logins with the local stand-in service through the connection
# cache, against a new connection per exchange and against a bare libcurl keep-alive loop.
if(TARGET fakecloud_client)
    add_executable(bench_httpcache ${CMAKE_CURRENT_LIST_DIR}/httpcache_bench.cpp)
    target_link_libraries(bench_httpcache PRIVATE service fakecloud_client benchmark::benchmark quv_options)
endif()
