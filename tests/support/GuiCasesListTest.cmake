# The GUI suites' lister against a stand-in program: the entries it writes for cases and for fixtures, the filter it
# passes on, the wrapper's arguments and environment as given, and one failing entry when nothing can be listed.
# Usage: cmake -D WORK_DIR=DIR -P GuiCasesListTest.cmake
include(${CMAKE_CURRENT_LIST_DIR}/GuiCasesList.cmake)

function(check what expected actual)
    if(NOT actual STREQUAL expected)
        message(SEND_ERROR "${what}:\n  expected \"${expected}\"\n  got      \"${actual}\"")
    endif()
endfunction()

# What the written file asks of CTest, recorded with each argument as it came (a ";" in one as "<sep>"), joined by "|":
# one item "NAME|ARG..." per add_test, "NAME|PROPERTIES|PROPERTY|VALUE..." per set_tests_properties.
# (A macro, so that ARGV0... are the calling function's arguments.)
macro(record property)
    set(call "")
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
        string(REPLACE ";" "<sep>" argument "${ARGV${i}}")
        list(APPEND call "${argument}")
    endforeach()
    list(JOIN call "|" call)
    set_property(GLOBAL APPEND PROPERTY ${property} "${call}")
endmacro()
function(add_test)
    set(count ${ARGC})
    record(recorded_tests)
endfunction()
function(set_tests_properties)
    set(count ${ARGC})
    record(recorded_properties)
endfunction()
function(read_entries file)
    set_property(GLOBAL PROPERTY recorded_tests "")
    set_property(GLOBAL PROPERTY recorded_properties "")
    include(${file})
endfunction()

# Lists as GoogleTest does; prints what it was asked to standard error, and nothing for the filter "Nothing*".
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(program ${WORK_DIR}/program)
file(WRITE ${program} [=[#!/bin/sh
echo "$*" > "$(dirname "$0")/asked"
case "$*" in *Nothing*) exit 0 ;; *Broken*) echo "no display" >&2; exit 3 ;; esac
cat <<'LIST'
Running main() from gtest_main.cc
KioskTest.
  ShowsThePage
  KeepsItOnTop
Items/ExpiredSession.  # TypeParam = int
  LogsInAgain/Device  # GetParam() = (1, true)
  LogsInAgain/Group  # GetParam() = (2, false)
LIST
]=])
file(CHMOD ${program} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(wrapper /src/tests/browser/run-x11 --wm "twm -f /src/twmrc")

# Case by case: a name and an exact filter each, a skip that GoogleTest reports counts, the environment as given.
quv_list_gui_cases(NAME suite_twm PROGRAM ${program} COMMAND "${wrapper}" PER case FILTER "-Other.*" TIMEOUT 60
                   ENVIRONMENT "QUV_X11_SCREEN=1280x800x24 -screen 1 800x600x24;QUV_FLAG=1" OUTPUT ${WORK_DIR}/cases.cmake)
file(READ ${WORK_DIR}/asked asked)
check("listing's arguments" "--gtest_list_tests --gtest_filter=-Other.*\n" "${asked}")
read_entries(${WORK_DIR}/cases.cmake)
get_property(tests GLOBAL PROPERTY recorded_tests)
get_property(properties GLOBAL PROPERTY recorded_properties)
set(run "/src/tests/browser/run-x11|--wm|twm -f /src/twmrc|${program}")
check("case entries"
      "suite_twm.KioskTest.ShowsThePage|${run}|--gtest_filter=KioskTest.ShowsThePage;suite_twm.KioskTest.KeepsItOnTop|${run}|--gtest_filter=KioskTest.KeepsItOnTop;suite_twm.Items/ExpiredSession.LogsInAgain/Device|${run}|--gtest_filter=Items/ExpiredSession.LogsInAgain/Device;suite_twm.Items/ExpiredSession.LogsInAgain/Group|${run}|--gtest_filter=Items/ExpiredSession.LogsInAgain/Group"
      "${tests}")
list(GET properties 0 first)
check("a case's properties"
      "suite_twm.KioskTest.ShowsThePage|PROPERTIES|TIMEOUT|60|RUN_SERIAL|TRUE|SKIP_RETURN_CODE|77|SKIP_REGULAR_EXPRESSION|\\[  SKIPPED \\]|ENVIRONMENT|QUV_X11_SCREEN=1280x800x24 -screen 1 800x600x24<sep>QUV_FLAG=1"
      "${first}")

# By fixture: one entry per suite with a wildcard filter, and no skip by a case's report, which would hide the
# fixture's failures.
quv_list_gui_cases(NAME suite PROGRAM ${program} COMMAND "/src/tests/browser/run-x11;" PER fixture TIMEOUT 120
                   OUTPUT ${WORK_DIR}/fixtures.cmake)
file(READ ${WORK_DIR}/asked asked)
check("listing's arguments without a filter" "--gtest_list_tests\n" "${asked}")
read_entries(${WORK_DIR}/fixtures.cmake)
get_property(tests GLOBAL PROPERTY recorded_tests)
get_property(properties GLOBAL PROPERTY recorded_properties)
check("fixture entries"
      "suite.KioskTest|/src/tests/browser/run-x11|${program}|--gtest_filter=KioskTest.*;suite.Items/ExpiredSession|/src/tests/browser/run-x11|${program}|--gtest_filter=Items/ExpiredSession.*"
      "${tests}")
list(GET properties 0 first)
check("a fixture's properties" "suite.KioskTest|PROPERTIES|TIMEOUT|120|RUN_SERIAL|TRUE|SKIP_RETURN_CODE|77" "${first}")

# Nothing to list, or a program that cannot list: one entry that fails and says why.
foreach(filter Nothing* Broken*)
    quv_list_gui_cases(NAME suite PROGRAM ${program} COMMAND "/src/tests/browser/run-x11" PER case FILTER ${filter}
                       TIMEOUT 120 OUTPUT ${WORK_DIR}/none.cmake)
    read_entries(${WORK_DIR}/none.cmake)
    get_property(tests GLOBAL PROPERTY recorded_tests)
    list(LENGTH tests count)
    check("entries for ${filter}" 1 "${count}")
    string(REGEX MATCH "^suite_NOT_LISTED\\|/bin/sh\\|" head "${tests}")
    check("the failing entry for ${filter}" "suite_NOT_LISTED|/bin/sh|" "${head}")
    string(REPLACE "|" ";" command "${tests}")
    list(SUBLIST command 1 -1 command)
    execute_process(COMMAND ${command} RESULT_VARIABLE result ERROR_VARIABLE said)
    check("the failing entry's status for ${filter}" 1 "${result}")
    if(filter STREQUAL "Nothing*")
        check("what it says for ${filter}" "${program} lists no case for the filter \"Nothing*\"\n" "${said}")
    elseif(NOT said MATCHES "failed \\(3\\): no display")
        check("what it says for ${filter}" "... failed (3): no display ..." "${said}")
    endif()
endforeach()

