# What the runner benchmarks share: runner processes in folders of their own and their idle CPU against each other.
if(TARGET runner_harness)
    add_library(bench_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/IdleRunners.cpp)
    target_include_directories(bench_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
    target_link_libraries(bench_support PUBLIC runner_harness common quv_options)
    target_compile_definitions(bench_support PRIVATE QUVDESKRUN_PATH="$<TARGET_FILE:QuvDeskRun>")
    add_dependencies(bench_support QuvDeskRun)
endif()
