# What the benchmarks share: runner processes in folders of their own, their idle CPU against each other, and
# median wall times taken in turns.
if(TARGET runner_process)
    add_library(bench_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/IdleRunners.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/support/TimedRuns.cpp)
    target_include_directories(bench_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
    target_link_libraries(bench_support PUBLIC runner_process common quv_options)
endif()
