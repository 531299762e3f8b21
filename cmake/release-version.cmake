# SPDX-License-Identifier: MIT
# The version that names the release files and the packages. The release
# commit, the one tagged v<version>, has the plain version; any other commit
# a snapshot name from the commit's date (UTC) and id that sorts where the
# commit stands: before the release tag, 1.1.0~git20261217.35306e3, which
# Debian, RPM and pacman sort below 1.1.0; after it, 1.1.0+git20270102.4bd1e2a,
# above 1.1.0 and below the next release. A source release is no git
# checkout: it carries its name in packaging/release-version. Where neither
# tells (a copy of the files), the plain version stands, and configuring says
# so.
function(release_version source version out_variable)
    set(name_file ${source}/packaging/release-version)
    find_package(Git QUIET)
    if(GIT_EXECUTABLE)
        # The checkout is the source folder's own, not one that holds it
        # (a source release unpacked inside another checkout).
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
                        WORKING_DIRECTORY ${source} OUTPUT_VARIABLE top
                        RESULT_VARIABLE not_a_checkout OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    else()
        set(not_a_checkout 1)
    endif()
    if(not_a_checkout EQUAL 0)
        file(REAL_PATH ${top} top)
        file(REAL_PATH ${source} real_source)
    endif()
    if(NOT not_a_checkout EQUAL 0 OR NOT top STREQUAL real_source)
        if(EXISTS ${name_file})
            file(STRINGS ${name_file} name LIMIT_COUNT 1)
        else()
            message(STATUS "Neither a git checkout nor a source release: "
                           "the release files are named for ${version}")
            set(name ${version})
        endif()
        set(${out_variable} ${name} PARENT_SCOPE)
        return()
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} tag --points-at HEAD --list v${version}
                    WORKING_DIRECTORY ${source} OUTPUT_VARIABLE tag
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(tag STREQUAL "v${version}")
        set(${out_variable} ${version} PARENT_SCOPE)
    else()
        set(utc "$ENV{TZ}")
        set(ENV{TZ} UTC)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --no-show-signature
                                --date=format-local:%Y%m%d --format=%cd.%h --abbrev=7 HEAD
                        WORKING_DIRECTORY ${source} OUTPUT_VARIABLE snapshot
                        OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        set(ENV{TZ} "${utc}")
        # After the release when its tag is an ancestor of the commit.
        execute_process(COMMAND ${GIT_EXECUTABLE} merge-base --is-ancestor v${version} HEAD
                        WORKING_DIRECTORY ${source} RESULT_VARIABLE before_release
                        OUTPUT_QUIET ERROR_QUIET)
        if(before_release EQUAL 0)
            set(${out_variable} ${version}+git${snapshot} PARENT_SCOPE)
        else()
            set(${out_variable} ${version}~git${snapshot} PARENT_SCOPE)
        endif()
    endif()
    # A new commit or tag names the release files anew: configuring runs
    # again when HEAD, the branch it is on or the tags change.
    if(CMAKE_SCRIPT_MODE_FILE)
        return()
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path HEAD --git-path packed-refs
                            --git-path refs/tags --symbolic-full-name HEAD
                    WORKING_DIRECTORY ${source} OUTPUT_VARIABLE paths
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE "\n" ";" paths "${paths}")
    list(POP_BACK paths branch)
    if(branch MATCHES "^refs/")
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path ${branch}
                        WORKING_DIRECTORY ${source} OUTPUT_VARIABLE branch_path
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        list(APPEND paths ${branch_path})
    endif()
    foreach(path IN LISTS paths)
        file(REAL_PATH ${path} path BASE_DIRECTORY ${source})
        if(EXISTS ${path})
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
        endif()
    endforeach()
endfunction()
