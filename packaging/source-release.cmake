# SPDX-License-Identifier: MIT
# cmake -DSOURCE=... -DOUTPUT=... -DNAME=... -DVERSION=... -DGIT=...
#       -P packaging/source-release.cmake
# (the source_release target): the source release is what git archive gives
# of the commit checked out, under the folder NAME, as OUTPUT/NAME.tar.gz:
# the files that git tracks, with git's modes (644, 755 for programs) and
# the commit's time, and a gzip header with no name and no time, so that
# the same commit gives the same bytes. One file more, which no commit
# holds, names the release for a build of it: packaging/release-version. A
# tracked file with changes not yet committed would make a release of no
# commit, so the release is refused then. GIT is the git that configuring
# found. SHA256SUMS in OUTPUT lists it beside the other release files.
if(NOT GIT)
    message(FATAL_ERROR "The source release is made from a git checkout, with git installed")
endif()
execute_process(COMMAND "${GIT}" status --porcelain --untracked-files=no WORKING_DIRECTORY "${SOURCE}"
                OUTPUT_VARIABLE changed RESULT_VARIABLE listed ERROR_QUIET)
if(NOT listed EQUAL 0)
    message(FATAL_ERROR "The source release is made from a git checkout, with git installed")
endif()
if(NOT changed STREQUAL "")
    message(FATAL_ERROR "The source release is made from a commit: commit or stash the "
                        "changes of the tracked files first")
endif()
set(tarball "${OUTPUT}/${NAME}.tar.gz")
execute_process(COMMAND "${GIT}" -c tar.umask=022 archive --format=tar "--prefix=${NAME}/"
                        "--add-virtual-file=${NAME}/packaging/release-version:${VERSION}\n" HEAD
                COMMAND gzip -9n
                WORKING_DIRECTORY "${SOURCE}" OUTPUT_FILE "${tarball}" COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "The source release: ${tarball}")
set(CPACK_PACKAGE_DIRECTORY "${OUTPUT}")
set(CPACK_PACKAGE_VERSION "${VERSION}")
set(CPACK_PACKAGE_FILES "${tarball}")
include(${CMAKE_CURRENT_LIST_DIR}/checksums.cmake)
