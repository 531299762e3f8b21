# SPDX-License-Identifier: MIT
# cmake -P tests/release-epoch.cmake: the version and the date of a
# changelog's newest entry are read from its first entry, with an older one
# behind it.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/release-epoch.cmake)
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/release-epoch-changelog)
file(WRITE ${changelog} [[
console-dialogues (1.1.0) unstable; urgency=medium

  * A newer release.

 -- console-dialogues developers <developers@console-dialogues.invalid>  Tue, 29 Feb 2028 23:59:58 +0130

console-dialogues (1.0.0) unstable; urgency=medium

  * First release.

 -- console-dialogues developers <developers@console-dialogues.invalid>  Wed, 16 Dec 2026 12:00:00 +0000
]])
changelog_version(${changelog} version)
changelog_epoch(${changelog} epoch)
file(REMOVE ${changelog})
# 2028-02-29 23:59:58 at +01:30 is 22:29:58 UTC (date -u -d @1835476198).
if(NOT version STREQUAL "1.1.0" OR NOT epoch EQUAL 1835476198)
    message(FATAL_ERROR "the newest entry read as ${version} at ${epoch}")
endif()
