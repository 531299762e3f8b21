# SPDX-License-Identifier: MIT
# Run by cpack on the packages that it has made. CPack counts a Debian
# package's Installed-Size from what the file system reports for each of
# its folders, which differs from one file system to another; the package
# is built again by dpkg-deb with the size that dpkg-gencontrol gives: each
# file's size in KiB, rounded up, and 1 KiB for each folder. dpkg-deb
# writes the files of the package as CPack did (modes, owner root, the
# release's time) and the ar headers as dpkg itself does.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
        continue()
    endif()
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    # Unpacked and packed again under a umask that keeps the package's modes.
    execute_process(COMMAND sh -c "umask 022 && dpkg-deb --raw-extract \"$1\" \"$2\"" sh
                            "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${tree}" "${tree}/*")
    # The package's top folder counts too.
    set(kib 1)
    foreach(entry IN LISTS entries)
        if(entry MATCHES "^DEBIAN(/|$)")
            continue()
        elseif(IS_DIRECTORY "${tree}/${entry}")
            math(EXPR kib "${kib} + 1")
        else()
            file(SIZE "${tree}/${entry}" size)
            math(EXPR kib "${kib} + (${size} + 1023) / 1024")
        endif()
    endforeach()
    set(control "${tree}/DEBIAN/control")
    file(READ "${control}" fields)
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" fields
           "${fields}")
    file(WRITE "${control}" "${fields}")
    execute_process(COMMAND touch -d "@$ENV{SOURCE_DATE_EPOCH}" "${control}"
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND sh -c "umask 022 && dpkg-deb --root-owner-group -Zgzip -z9 --build \"$1\" \"$2\""
                            sh "${tree}" "${package}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
endforeach()
