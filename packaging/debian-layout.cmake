# SPDX-License-Identifier: MIT
# Run by cpack on the folder of a Debian package that it is about to pack:
# what Debian wants beyond what the install rules give. The license becomes
# copyright (in the doc folder, where Debian keeps it), Debian's changelog (packaging/changelog) is installed as
# changelog.gz in place of the upstream one, and the manual pages are
# compressed, each with gzip -9n so that no name or time goes in.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/console-dialogues")
file(RENAME "${root}/share/licenses/console-dialogues/LICENSE" "${doc}/copyright")
file(REMOVE_RECURSE "${root}/share/licenses")
file(REMOVE "${doc}/NEWS")
file(COPY_FILE "@PROJECT_SOURCE_DIR@/packaging/changelog" "${doc}/changelog")
file(GLOB pages "${root}/share/man/man1/*.1" "${root}/share/man/man7/*.7")
foreach(file IN LISTS pages ITEMS "${doc}/changelog")
    execute_process(COMMAND gzip -9n "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
