# SPDX-License-Identifier: MIT
# The version that names the release files and the packages. A source
# release carries its name in packaging/release-version, which wins wherever
# the file exists (also where the release was imported into git, as
# git-buildpackage and dgit do). In a git checkout the release commit, the
# one tagged v<version>, has the plain version; any other commit a snapshot
# name from the commit's date (UTC), the count of commits up to it and its
# id, which sorts where the commit stands, snapshots of one day in the order
# of their commits: before the release tag 1.1.0~git20261217.412.35306e3,
# which dpkg and rpm sort below 1.1.0; after it 1.1.0+git20270102.415.4bd1e2a,
# above 1.1.0 and below the next release (pacman sorts both above 1.1.0: it
# knows no "~"). Tracked files with uncommitted changes, as configuring finds
# them, add ".dirty": the files are no commit's. A shallow clone, which
# cannot tell where its commit stands, and a checkout that git refuses to
# read stop configuring, saying what to do. Where nothing tells (a copy of
# the files), the plain version stands, and configuring says so.
function(release_version source version out_variable)
    set(name_file ${source}/packaging/release-version)
    if(EXISTS ${name_file})
        file(STRINGS ${name_file} name LIMIT_COUNT 1)
        set(${out_variable} ${name} PARENT_SCOPE)
        return()
    endif()
    find_package(Git QUIET)
    set(not_a_checkout 1)
    if(GIT_EXECUTABLE)
        # The checkout is the source folder's own, not one that holds it
        # (a source release unpacked inside another checkout).
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
                        WORKING_DIRECTORY ${source} OUTPUT_VARIABLE top ERROR_VARIABLE refused
                        RESULT_VARIABLE not_a_checkout OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(refused MATCHES "dubious ownership")
            message(FATAL_ERROR "git refuses to read ${source}, which another user owns, so the "
                                "release files cannot be named for its commit: mark it safe with "
                                "git config --global --add safe.directory ${source}")
        endif()
    endif()
    if(not_a_checkout EQUAL 0)
        file(REAL_PATH ${top} top)
        file(REAL_PATH ${source} real_source)
    endif()
    if(NOT not_a_checkout EQUAL 0 OR NOT top STREQUAL real_source)
        message(STATUS "Neither a git checkout nor a source release: "
                       "the release files are named for ${version}")
        set(${out_variable} ${version} PARENT_SCOPE)
        return()
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --is-shallow-repository
                    WORKING_DIRECTORY ${source} OUTPUT_VARIABLE shallow
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${GIT_EXECUTABLE} tag --points-at HEAD --list v${version}
                    WORKING_DIRECTORY ${source} OUTPUT_VARIABLE tag
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${GIT_EXECUTABLE} status --porcelain --untracked-files=no
                    WORKING_DIRECTORY ${source} OUTPUT_VARIABLE changed
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(tag STREQUAL "v${version}" AND changed STREQUAL "")
        set(${out_variable} ${version} PARENT_SCOPE)
    elseif(shallow STREQUAL "true")
        message(FATAL_ERROR "A shallow clone cannot tell where its commit stands against the "
                            "release v${version}, so the release files cannot be named for it: "
                            "git fetch --unshallow --tags, or build a source release")
    else()
        set(utc "$ENV{TZ}")
        set(ENV{TZ} UTC)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --no-show-signature
                                --date=format-local:%Y%m%d --format=%cd HEAD
                        WORKING_DIRECTORY ${source} OUTPUT_VARIABLE date
                        OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        set(ENV{TZ} "${utc}")
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
                        WORKING_DIRECTORY ${source} OUTPUT_VARIABLE count
                        OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
                        WORKING_DIRECTORY ${source} OUTPUT_VARIABLE id
                        OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        set(snapshot git${date}.${count}.${id})
        if(NOT changed STREQUAL "")
            string(APPEND snapshot .dirty)
        endif()
        # After the release when its tag is the commit or one of its ancestors.
        execute_process(COMMAND ${GIT_EXECUTABLE} merge-base --is-ancestor v${version} HEAD
                        WORKING_DIRECTORY ${source} RESULT_VARIABLE before_release
                        OUTPUT_QUIET ERROR_QUIET)
        if(before_release EQUAL 0)
            set(${out_variable} ${version}+${snapshot} PARENT_SCOPE)
        else()
            set(${out_variable} ${version}~${snapshot} PARENT_SCOPE)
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
