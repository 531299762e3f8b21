# SPDX-License-Identifier: MIT
# Run by cpack on the packages that it has made: each zip is written again
# with its members sorted by name (packaging/sorted-zip.py), so that it is
# the same bytes on any file system. The time of its members is
# SOURCE_DATE_EPOCH, which packaging/cpack-options.cmake sets.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.zip$")
        continue()
    endif()
    if(NOT CONSOLE_ZIP_PYTHON)
        message(FATAL_ERROR "The zip's members are sorted by Python 3, which configuring did not "
                            "find: install python3 and configure again")
    endif()
    execute_process(COMMAND "${CONSOLE_ZIP_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/sorted-zip.py"
                            "${package}" "$ENV{SOURCE_DATE_EPOCH}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
