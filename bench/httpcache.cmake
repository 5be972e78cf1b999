# bench_httpcache: 1,000 sequential HTTPS POST exchanges with a local nginx through the connection cache, against
# a new connection per exchange and against a bare libcurl keep-alive loop.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
add_executable(bench_httpcache
    ${CMAKE_CURRENT_LIST_DIR}/httpcache_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/service/NginxServer.cpp
    ${PROJECT_SOURCE_DIR}/tests/service/TestPki.cpp
    ${PROJECT_SOURCE_DIR}/tests/service/FreePort.cpp
)
target_include_directories(bench_httpcache PRIVATE ${PROJECT_SOURCE_DIR}/tests/service)
target_link_libraries(bench_httpcache PRIVATE service PkgConfig::CURL benchmark::benchmark quv_options)
