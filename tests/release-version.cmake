# SPDX-License-Identifier: MIT
# cmake -P tests/release-version.cmake: the name of the release files, in a
# checkout of its own: a snapshot name for a commit that is not tagged as
# the release (or is tagged as another), below the version before its tag
# and above it after, snapshots of one day in the order of their commits
# for dpkg and rpm (where each is installed); the plain version for the
# release commit, but not with uncommitted changes, which every name
# shows; a source release's own name, also unpacked inside a checkout and
# imported into git; the plain version where nothing tells; a shallow clone
# and a checkout that git refuses to read stop configuring, saying what to
# do. (With -DNAME_OF=FOLDER: prints the name of the folder's files.)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/release-version.cmake)
if(DEFINED NAME_OF)
    release_version(${NAME_OF} 1.1.0 name)
    message("named ${name}")
    return()
endif()
set(folder ${CMAKE_CURRENT_BINARY_DIR}/release-version-checkout)
file(REMOVE_RECURSE ${folder})
file(MAKE_DIRECTORY ${folder}/checkout ${folder}/unpacked/packaging ${folder}/copy)
set(checkout ${folder}/checkout)
# Git as it comes, whatever the settings of the user who runs the tests.
set(ENV{GIT_CONFIG_GLOBAL} /dev/null)
set(ENV{GIT_CONFIG_NOSYSTEM} 1)
set(ENV{GIT_AUTHOR_NAME} tests)
set(ENV{GIT_AUTHOR_EMAIL} tests@console-dialogues.invalid)
set(ENV{GIT_COMMITTER_NAME} tests)
set(ENV{GIT_COMMITTER_EMAIL} tests@console-dialogues.invalid)
# Dates in UTC, whatever the time zone of the machine.
set(ENV{TZ} Pacific/Kiritimati)
find_package(Git REQUIRED)
function(git)
    execute_process(COMMAND ${GIT_EXECUTABLE} ${ARGN} WORKING_DIRECTORY ${checkout}
                    OUTPUT_QUIET ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endfunction()
function(expect source version expected)
    release_version(${source} ${version} name)
    if(NOT name STREQUAL expected)
        message(FATAL_ERROR "${source}, version ${version}: named ${name}, not ${expected}")
    endif()
endfunction()
# commit(DATE DAY NAME_VARIABLE): a commit of that date, which is DAY in
# UTC; NAME_VARIABLE gets the day, its count and its id, as a snapshot name
# has them.
set(commits 0)
function(commit date day out_variable)
    math(EXPR commits "${commits} + 1")
    set(commits ${commits} PARENT_SCOPE)
    file(APPEND ${checkout}/NEWS "change ${commits}\n")
    git(add NEWS)
    set(ENV{GIT_COMMITTER_DATE} "${date}")
    git(commit -q -m "change ${commits}")
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD WORKING_DIRECTORY ${checkout}
                    OUTPUT_VARIABLE id OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(${out_variable} ${day}.${commits}.${id} PARENT_SCOPE)
endfunction()
# refused(FOLDER TEXT): configuring the folder stops, saying TEXT.
function(refused source text)
    execute_process(COMMAND ${CMAKE_COMMAND} -DGIT_EXECUTABLE=${GIT_EXECUTABLE} -DNAME_OF=${source}
                            -P ${CMAKE_CURRENT_LIST_FILE}
                    RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
    string(REGEX REPLACE "[ \n]+" " " said "${said}")
    if(failed EQUAL 0 OR NOT said MATCHES "${text}")
        message(FATAL_ERROR "${source}: not refused with \"${text}\": ${said}")
    endif()
endfunction()

git(init -q)
# Three commits of one UTC day before the release (21:30 at -03:00 is the
# next day in UTC), whose ids sort in any order.
set(ordered)
foreach(hour IN ITEMS 21 22 23)
    commit("2026-12-16T${hour}:30:00-0300" 20261217 made)
    expect(${checkout} 1.1.0 1.1.0~git${made})
    list(APPEND ordered 1.1.0~git${made})
endforeach()
git(tag v1.1.0)
git(tag candidate-2)
expect(${checkout} 1.1.0 1.1.0)
expect(${checkout} 1.2.0 1.2.0~git${made})
list(APPEND ordered 1.1.0)
# Uncommitted changes of a tracked file: not the release, and marked.
file(APPEND ${checkout}/NEWS "not committed\n")
expect(${checkout} 1.1.0 1.1.0+git${made}.dirty)
git(checkout NEWS)
# Three commits of one day after it.
foreach(minute IN ITEMS 10 20 30)
    commit("2027-01-02T10:${minute}:00+0000" 20270102 made)
    expect(${checkout} 1.1.0 1.1.0+git${made})
    list(APPEND ordered 1.1.0+git${made})
endforeach()
expect(${checkout} 1.2.0 1.2.0~git${made})
list(APPEND ordered 1.2.0~git${made} 1.2.0)
# Each sorts where its commit stands, for Debian and for RPM where they are
# installed (pacman's vercmp is rpm's comparison without "~").
find_program(DPKG dpkg)
find_program(RPM rpm)
list(LENGTH ordered count)
math(EXPR last "${count} - 1")
foreach(lower RANGE ${last})
    math(EXPR next "${lower} + 1")
    foreach(higher RANGE ${next} ${last})
        if(higher GREATER last)
            break()
        endif()
        list(GET ordered ${lower} low)
        list(GET ordered ${higher} high)
        if(DPKG)
            execute_process(COMMAND ${DPKG} --compare-versions ${low} lt ${high}
                            RESULT_VARIABLE wrong)
            if(NOT wrong EQUAL 0)
                message(FATAL_ERROR "dpkg does not sort ${low} below ${high}")
            endif()
        endif()
        if(RPM)
            execute_process(COMMAND ${RPM} --eval "%{lua: print(rpm.vercmp('${low}', '${high}'))}"
                            OUTPUT_VARIABLE order OUTPUT_STRIP_TRAILING_WHITESPACE)
            if(NOT order STREQUAL "-1")
                message(FATAL_ERROR "rpm does not sort ${low} below ${high}")
            endif()
        endif()
    endforeach()
endforeach()

# A shallow clone of a commit after the release, and a checkout that git
# refuses to read (as it does another user's), are not named.
execute_process(COMMAND ${GIT_EXECUTABLE} clone -q --depth=1 file://${checkout} ${folder}/shallow
                OUTPUT_QUIET ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
refused(${folder}/shallow "git fetch --unshallow")
set(ENV{GIT_TEST_ASSUME_DIFFERENT_OWNER} 1)
refused(${checkout} "git config --global --add safe.directory ${checkout}")
unset(ENV{GIT_TEST_ASSUME_DIFFERENT_OWNER})

# A source release knows its name, also inside a checkout of other files,
# and imported into git as a commit of its own.
file(WRITE ${folder}/unpacked/packaging/release-version "1.1.0~git${made}\n")
expect(${folder}/unpacked 1.1.0 1.1.0~git${made})
file(COPY ${folder}/unpacked/packaging DESTINATION ${checkout})
git(add packaging)
commit("2027-01-03T10:00:00+0000" 20270103 imported)
expect(${checkout} 1.1.0 1.1.0~git${made})
expect(${folder}/copy 1.1.0 1.1.0)
file(REMOVE_RECURSE ${folder})
