# SPDX-License-Identifier: MIT
# cmake -DSOURCE=... -DOUTPUT=... -DVERSION=... -DARCH=...
#       -P packaging/release-files.cmake
# (the release_files target, cmake --workflow --preset release): every
# release file of the version, each made by its preset in its build folder
# as the docs tell (the Debian package with Debian's flags), then copied
# with the source release of OUTPUT into OUTPUT/console-dialogues-VERSION,
# with one SHA256SUMS of them all. A preset whose tools are missing stops
# it, saying so, as its configuring does.
function(step)
    list(JOIN ARGN " " shown)
    message(STATUS "The release files: ${shown}")
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${SOURCE}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()
# Debian's flags in the environment of configuring, as for the deb stage.
step(sh -c ". packaging/debian-flags.sh && exec \"$@\"" sh
     ${CMAKE_COMMAND} --preset deb --fresh)
step(${CMAKE_COMMAND} --build --preset deb)
step(${CMAKE_COMMAND} -E chdir build-deb ${CMAKE_CPACK_COMMAND} -G DEB)
step(${CMAKE_COMMAND} --preset utf8)
step(${CMAKE_COMMAND} --build --preset utf8 --target linux_download)
foreach(preset IN ITEMS windows windows64 web)
    step(${CMAKE_COMMAND} --preset ${preset})
    step(${CMAKE_COMMAND} --build --preset ${preset})
    step(${CMAKE_CPACK_COMMAND} --preset ${preset})
endforeach()

# Each was named for the same commit as this build.
set(name console-dialogues-${VERSION})
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_architecture
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(files "${OUTPUT}/${name}.tar.gz"
          "${SOURCE}/build-deb/console-dialogues_${VERSION}_${deb_architecture}.deb"
          "${SOURCE}/build-utf8/${name}-linux-${ARCH}.tar.gz"
          "${SOURCE}/build-windows/${name}-win32.zip"
          "${SOURCE}/build-windows64/${name}-win64.zip"
          "${SOURCE}/build-web/${name}-web.zip"
          "${SOURCE}/build-web/${name}.html")
set(folder "${OUTPUT}/${name}")
file(REMOVE_RECURSE "${folder}")
file(MAKE_DIRECTORY "${folder}")
set(sums)
foreach(file IN LISTS files)
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "The release files: ${file} was not made; its build folder was "
                            "configured for another commit?")
    endif()
    get_filename_component(file_name "${file}" NAME)
    file(COPY_FILE "${file}" "${folder}/${file_name}")
    file(SHA256 "${file}" digest)
    list(APPEND sums "${file_name}\t${digest}")
endforeach()
list(SORT sums)
list(TRANSFORM sums REPLACE "^(.*)\t([0-9a-f]+)$" "\\2  \\1")
list(JOIN sums "\n" text)
file(WRITE "${folder}/SHA256SUMS" "${text}\n")
message(STATUS "The release files: ${folder}")
