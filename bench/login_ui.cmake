# bench_login_ui: a login against a server that answers after 2 s while the user-interface thread ticks every 16 ms;
# the longest gap between ticks as a ratio to the tick period, off that thread and (for reference) on it.
if(TARGET test_support)
    add_executable(bench_login_ui ${CMAKE_CURRENT_LIST_DIR}/login_ui_bench.cpp)
    target_link_libraries(bench_login_ui PRIVATE items test_support benchmark::benchmark quv_options)
endif()
