# What the runner benchmarks share: runner processes in folders of their own and their idle CPU against each other.
if(TARGET runner_process)
    add_library(bench_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/IdleRunners.cpp)
    target_include_directories(bench_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
    target_link_libraries(bench_support PUBLIC runner_process common quv_options)
endif()
