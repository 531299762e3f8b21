# SPDX-License-Identifier: MIT
# How the suites' CMake projects (tests/ and tests/stages/) add their tests.

# add_cases(NAME CASE FOLDER PYTHON): a test NAME that runs the Python test
# case (module.Class or module.Class.test_name) of the folder with
# tests/cases.py; CTest reports it skipped when every one of its cases was.
function(add_cases name case folder python)
    add_test(NAME ${name} COMMAND ${python} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/cases.py ${case}
             WORKING_DIRECTORY ${folder})
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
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
