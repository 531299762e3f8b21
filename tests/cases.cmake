# SPDX-License-Identifier: MIT
# How the suites' CMake projects (tests/ and tests/stages/) add their tests.

# add_cases(NAME CASE [IN FOLDER] [PYTHON PROGRAM] [ENVIRONMENT VAR=VALUE...]
#           [LABELS LABEL...] [NEEDS FIXTURE...] [TIMEOUT SECONDS] [JOBS COUNT]
#           [RUN_SERIAL] [COMMANDS COMMAND...] [SKIPPED_FOR REASON]):
# a test NAME that runs the Python test case (module.Class or
# module.Class.test_name) of the folder (this one unless given) with
# tests/cases.py, with the environment given, within 600 seconds unless
# given, and COUNT jobs at once, one unless given (its builds and the tests
# they run; CTest counts it as that many processors). CTest reports it
# skipped when every one of its cases was. Where the machine lacks what it
# needs, a test NAME that is reported skipped, for the reason, takes its
# place: a COMMAND that is not on PATH (where the case runs it), or a
# REASON that is not empty (what configuring did not find).
function(add_cases name case)
    cmake_parse_arguments(PARSE_ARGV 2 case "RUN_SERIAL" "IN;PYTHON;TIMEOUT;JOBS;SKIPPED_FOR"
                          "ENVIRONMENT;LABELS;NEEDS;COMMANDS")
    set(reason "${case_SKIPPED_FOR}")
    if(NOT reason)
        set(missing)
        foreach(command IN LISTS case_COMMANDS)
            find_program(found_${command} ${command} NO_CACHE NO_DEFAULT_PATH PATHS ENV PATH)
            if(NOT found_${command})
                list(APPEND missing ${command})
            endif()
        endforeach()
        list(LENGTH missing count)
        list(JOIN missing ", " missing)
        if(count EQUAL 1)
            set(reason "missing: ${missing} (tests/setup-machine installs it)")
        elseif(count GREATER 1)
            set(reason "missing: ${missing} (tests/setup-machine installs them)")
        endif()
    endif()
    if(reason)
        add_skipped(${name} "${reason}")
        set_tests_properties(${name} PROPERTIES LABELS "${case_LABELS}")
        return()
    endif()
    if(NOT case_IN)
        set(case_IN ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    if(NOT case_PYTHON)
        set(case_PYTHON ${Python3_EXECUTABLE})
    endif()
    if(NOT case_TIMEOUT)
        set(case_TIMEOUT 600)
    endif()
    # Python writes no compiled modules into the source tree.
    set(environment PYTHONDONTWRITEBYTECODE=1)
    if(NOT case_JOBS)
        set(case_JOBS 1)
    endif()
    list(APPEND environment CMAKE_BUILD_PARALLEL_LEVEL=${case_JOBS} CTEST_PARALLEL_LEVEL=${case_JOBS})
    add_test(NAME ${name} COMMAND ${case_PYTHON} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/cases.py ${case}
             WORKING_DIRECTORY ${case_IN})
    set_tests_properties(${name} PROPERTIES
        SKIP_RETURN_CODE 77 ENVIRONMENT "${environment};${case_ENVIRONMENT}"
        LABELS "${case_LABELS}" TIMEOUT ${case_TIMEOUT} PROCESSORS ${case_JOBS}
        RUN_SERIAL ${case_RUN_SERIAL} FIXTURES_REQUIRED "${case_NEEDS}")
endfunction()

# add_skipped(NAME REASON): a test NAME that is reported skipped, for the
# reason, in place of a part that this machine cannot build or run.
function(add_skipped name reason)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "skipped: ${reason}")
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "skipped: ")
endfunction()

# dialogue_cases(VARIABLE PROGRAM...): the test cases of the programs'
# dialogue tables (tests/test_dialogues.py), each named as its program with a
# capital.
function(dialogue_cases variable)
    set(cases)
    foreach(program IN LISTS ARGN)
        string(SUBSTRING ${program} 0 1 first)
        string(TOUPPER ${first} first)
        string(SUBSTRING ${program} 1 -1 rest)
        list(APPEND cases ${first}${rest})
    endforeach()
    set(${variable} ${cases} PARENT_SCOPE)
endfunction()
