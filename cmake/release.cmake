# SPDX-License-Identifier: MIT
# The release: its version is project(VERSION) and nothing else; the
# changelog's newest entry must be for it, and gives the release's date.
include(${CMAKE_CURRENT_LIST_DIR}/release-epoch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/release-version.cmake)

changelog_version(${PROJECT_SOURCE_DIR}/packaging/changelog changelog_version)
if(NOT changelog_version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/changelog: the newest entry is for ${changelog_version}, "
                        "the project's version is ${PROJECT_VERSION}")
endif()

# The time of the release files (unless SOURCE_DATE_EPOCH in the
# environment of cpack says otherwise), and the release's date for the
# manual pages: string(TIMESTAMP) takes the time from SOURCE_DATE_EPOCH.
changelog_epoch(${PROJECT_SOURCE_DIR}/packaging/changelog CONSOLE_RELEASE_EPOCH)
set(outer_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${CONSOLE_RELEASE_EPOCH})
string(TIMESTAMP CONSOLE_RELEASE_DATE "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${outer_epoch}")

# The name of the release files and the packages' version: the plain version
# for the release commit, a snapshot name for any other. The tests read it
# from the build folder.
release_version(${PROJECT_SOURCE_DIR} ${PROJECT_VERSION} CONSOLE_RELEASE_VERSION)
message(STATUS "The release files are named for ${CONSOLE_RELEASE_VERSION}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/release-version CONTENT "${CONSOLE_RELEASE_VERSION}\n")
