# SPDX-License-Identifier: MIT
# cmake -P tests/release-version.cmake: the name of the release files, in a
# checkout of its own: a snapshot name for a commit that is not tagged as
# the release (or is tagged as another), below the version before its tag
# and above it after; the plain version for the release commit; a source
# release's own name, also unpacked inside a checkout; the plain version
# where nothing tells.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/release-version.cmake)
set(folder ${CMAKE_CURRENT_BINARY_DIR}/release-version-checkout)
file(REMOVE_RECURSE ${folder})
file(MAKE_DIRECTORY ${folder}/unpacked/packaging ${folder}/copy)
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
    execute_process(COMMAND ${GIT_EXECUTABLE} ${ARGN} WORKING_DIRECTORY ${folder}
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endfunction()
function(expect source version expected)
    release_version(${source} ${version} name)
    if(NOT name STREQUAL expected)
        message(FATAL_ERROR "${source}, version ${version}: named ${name}, not ${expected}")
    endif()
endfunction()
function(head_id out_variable)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD WORKING_DIRECTORY ${folder}
                    OUTPUT_VARIABLE id OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(${out_variable} ${id} PARENT_SCOPE)
endfunction()

git(init -q)
file(WRITE ${folder}/NEWS "1.1.0\n")
git(add NEWS)
# 23:30 at -03:00 is the next day in UTC.
set(ENV{GIT_COMMITTER_DATE} "2026-12-17T23:30:00-0300")
git(commit -q -m release)
head_id(release)
expect(${folder} 1.1.0 1.1.0~git20261218.${release})
git(tag v1.1.0)
git(tag candidate-2)
expect(${folder} 1.1.0 1.1.0)
expect(${folder} 1.2.0 1.2.0~git20261218.${release})

file(WRITE ${folder}/NEWS "1.1.0, and a fix\n")
set(ENV{GIT_COMMITTER_DATE} "2027-01-02T10:00:00+0000")
git(commit -q -a -m fix)
head_id(fix)
expect(${folder} 1.1.0 1.1.0+git20270102.${fix})
expect(${folder} 1.2.0 1.2.0~git20270102.${fix})
# Each sorts where its commit stands, for Debian where dpkg is installed.
find_program(DPKG dpkg)
if(DPKG)
    foreach(order IN ITEMS "1.1.0~git20261218.${release} lt 1.1.0" "1.1.0 lt 1.1.0+git20270102.${fix}"
                           "1.1.0+git20270102.${fix} lt 1.2.0~git20270102.${fix}")
        separate_arguments(order)
        execute_process(COMMAND ${DPKG} --compare-versions ${order} RESULT_VARIABLE wrong)
        if(NOT wrong EQUAL 0)
            message(FATAL_ERROR "dpkg does not sort ${order}")
        endif()
    endforeach()
endif()

# A source release knows its name, also inside a checkout of other files.
file(WRITE ${folder}/unpacked/packaging/release-version "1.1.0~git20261218.${release}\n")
expect(${folder}/unpacked 1.1.0 1.1.0~git20261218.${release})
expect(${folder}/copy 1.1.0 1.1.0)
file(REMOVE_RECURSE ${folder})
