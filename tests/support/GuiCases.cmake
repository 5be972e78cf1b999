# GUI suites reported to CTest case by case (or fixture by fixture), each entry run under its display wrapper.
# The cases are listed when ctest starts (and again whenever the program was rebuilt), straight from the program: a
# test main answers --gtest_list_tests before it needs a display, so listing starts no X server or compositor.
#
# quv_add_gui_run(NAME TARGET [WRAPPER W] [WRAPPER_ARGS ...] [TIMEOUT S] [PER_FIXTURE] [FILTER PATTERN]
#                 [ENVIRONMENT VAR=VALUE ...])
#   One CTest entry NAME.Suite.Case per case of TARGET that PATTERN (a --gtest_filter) selects, or NAME.Suite per
#   fixture with PER_FIXTURE, each run as tests/browser/W WRAPPER_ARGS... PROGRAM --gtest_filter=... (W: run-x11
#   unless told), alone (RUN_SERIAL: the suites share the machine's timing), within S seconds (default 120).
#   A wrapper that finds no compositor, or a run whose cases all skipped, ends with 77: skipped. A case's entry is
#   also skipped when GoogleTest reports it so; a fixture's is not (its other cases may have failed or passed).
#   PER_FIXTURE suits a suite of many short cases, where a start of the wrapper and the engine for each case (about
#   0.5 s) would cost more than the cases themselves.
set(QUV_GUI_RUN_OPTIONS PER_FIXTURE)
set(QUV_GUI_RUN_VALUES TIMEOUT WRAPPER FILTER)
set(QUV_GUI_RUN_LISTS WRAPPER_ARGS ENVIRONMENT)
set(QUV_GUI_CASES_LISTER ${CMAKE_CURRENT_LIST_DIR}/GuiCasesList.cmake)

# The run options parsed into ARG_..., as arguments again.
macro(quv_gui_run_arguments out)
    set(${out} TIMEOUT ${ARG_TIMEOUT} WRAPPER ${ARG_WRAPPER} FILTER ${ARG_FILTER} WRAPPER_ARGS ${ARG_WRAPPER_ARGS}
               ENVIRONMENT ${ARG_ENVIRONMENT})
    if(ARG_PER_FIXTURE)
        list(APPEND ${out} PER_FIXTURE)
    endif()
endmacro()

function(quv_add_gui_run name target)
    cmake_parse_arguments(ARG "${QUV_GUI_RUN_OPTIONS}" "${QUV_GUI_RUN_VALUES}" "${QUV_GUI_RUN_LISTS}" ${ARGN})
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "quv_add_gui_run(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    if(NOT ARG_WRAPPER)
        set(ARG_WRAPPER run-x11)
    endif()
    set(per case)
    if(ARG_PER_FIXTURE)
        set(per fixture)
    endif()
    set(base "${CMAKE_CURRENT_BINARY_DIR}/${name}_cases")
    # Lists travel as bracket arguments, so that a value may hold blanks.
    string(CONCAT content
        "if(EXISTS [==[$<TARGET_FILE:${target}>]==])\n"
        "  if(NOT EXISTS [==[${base}.cmake]==] OR\n"
        "     NOT [==[${base}.cmake]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR\n"
        "     NOT [==[${base}.cmake]==] IS_NEWER_THAN [==[${QUV_GUI_CASES_LISTER}]==] OR\n"
        "     NOT [==[${base}.cmake]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
        "    include([==[${QUV_GUI_CASES_LISTER}]==])\n"
        "    quv_list_gui_cases(\n"
        "      NAME [==[${name}]==]\n"
        "      PROGRAM [==[$<TARGET_FILE:${target}>]==]\n"
        "      COMMAND [==[${PROJECT_SOURCE_DIR}/tests/browser/${ARG_WRAPPER};${ARG_WRAPPER_ARGS}]==]\n"
        "      PER ${per}\n"
        "      FILTER [==[${ARG_FILTER}]==]\n"
        "      TIMEOUT ${ARG_TIMEOUT}\n"
        "      ENVIRONMENT [==[${ARG_ENVIRONMENT}]==]\n"
        "      OUTPUT [==[${base}.cmake]==])\n"
        "  endif()\n"
        "  include([==[${base}.cmake]==])\n"
        "else()\n"
        "  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\n"
        "endif()\n")
    file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
