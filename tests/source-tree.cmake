# SPDX-License-Identifier: MIT
# cmake -DSOURCE=... -DSTATE=FILE -DSTEP=before|after -P tests/source-tree.cmake:
# what git sees in the source tree, the ignored files too, before the tests
# (written to FILE) and after them: the tests write nothing there, so
# nothing new appears. Skipped (77) where the tree is no git checkout.
find_package(Git QUIET)
if(GIT_EXECUTABLE)
    execute_process(COMMAND ${GIT_EXECUTABLE} status --porcelain --ignored -- .
                    WORKING_DIRECTORY ${SOURCE} OUTPUT_VARIABLE seen RESULT_VARIABLE failed
                    ERROR_QUIET)
endif()
if(NOT GIT_EXECUTABLE OR NOT failed EQUAL 0)
    message("the source tree is no git checkout: nothing to compare")
    cmake_language(EXIT 77)
endif()
if(STEP STREQUAL "before")
    file(WRITE ${STATE} "${seen}")
    return()
endif()
file(READ ${STATE} before)
string(REPLACE "\n" ";" before "${before}")
string(REPLACE "\n" ";" after "${seen}")
list(REMOVE_ITEM after ${before} "")
if(after)
    list(JOIN after ", " new)
    message(FATAL_ERROR "the tests left in the source tree: ${new}")
endif()
