# SPDX-License-Identifier: MIT
# cmake -DSOURCE=... -DSTATE=FILE -DSTEP=before|after -P tests/source-tree.cmake:
# what git sees in the source tree, the ignored files too, before the tests
# (written to FILE) and after them: the tests write nothing there, so
# nothing new appears. Where the tree is no git checkout there is nothing to
# compare: the step before notes it, and the one after says so, which marks
# it skipped.
cmake_minimum_required(VERSION 3.25)
find_package(Git QUIET)
set(failed 1)
if(GIT_EXECUTABLE)
    execute_process(COMMAND ${GIT_EXECUTABLE} status --porcelain --ignored -- .
                    WORKING_DIRECTORY ${SOURCE} OUTPUT_VARIABLE seen RESULT_VARIABLE failed
                    ERROR_QUIET)
endif()
if(STEP STREQUAL "before")
    if(NOT failed EQUAL 0)
        set(seen "no git checkout\n")
    endif()
    file(WRITE ${STATE} "${seen}")
    return()
endif()
file(READ ${STATE} before)
if(before STREQUAL "no git checkout\n" OR NOT failed EQUAL 0)
    message("the source tree is no git checkout: nothing to compare")
    return()
endif()
string(REPLACE "\n" ";" before "${before}")
string(REPLACE "\n" ";" after "${seen}")
list(REMOVE_ITEM after ${before} "")
if(after)
    list(JOIN after ", " new)
    message(FATAL_ERROR "the tests left in the source tree: ${new}")
endif()
