# SPDX-License-Identifier: MIT
# Run by cpack on the packages that it has made, before it copies them to
# their folder: SHA256SUMS in that folder, in the format of sha256sum
# (sha256sum -c SHA256SUMS checks them), with the entries of the other
# files of the same release (CPACK_PACKAGE_VERSION) already made there kept;
# files of another release that lie there too are not listed.
set(folder "${CPACK_PACKAGE_DIRECTORY}")
set(release "${CPACK_PACKAGE_VERSION}")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name "${package}" NAME)
    set(sums "${folder}/SHA256SUMS")
    set(entries)
    if(EXISTS "${sums}")
        file(STRINGS "${sums}" entries)
    endif()
    set(kept)
    foreach(entry IN LISTS entries)
        string(REGEX REPLACE "^[0-9a-f]+  " "" listed "${entry}")
        string(FIND "${listed}" "console-dialogues-${release}-" zip)
        string(FIND "${listed}" "console-dialogues_${release}_" deb)
        if(NOT listed STREQUAL name AND EXISTS "${folder}/${listed}"
           AND (zip EQUAL 0 OR deb EQUAL 0 OR listed STREQUAL "console-dialogues-${release}.tar.gz"))
            list(APPEND kept "${entry}")
        endif()
    endforeach()
    file(SHA256 "${package}" digest)
    list(APPEND kept "${digest}  ${name}")
    # Sorted by file name, whatever order the packages were made in.
    list(TRANSFORM kept REPLACE "^([0-9a-f]+)  (.*)$" "\\2\t\\1")
    list(SORT kept)
    list(TRANSFORM kept REPLACE "^(.*)\t([0-9a-f]+)$" "\\2  \\1")
    list(JOIN kept "\n" text)
    file(WRITE "${sums}" "${text}\n")
endforeach()
