# SPDX-License-Identifier: MIT
# cmake -DBUILD=... -DNAME=... -DVERSION=... -DSTRIP=... -DEPOCH=...
#       -DPROGRAMS=a;b -P packaging/linux-download.cmake
# (the linux_download target): the programs of a build, stripped, with their
# manual pages, README.txt and LICENSE.txt, under the folder NAME, as
# BUILD/NAME.tar.gz. Names sorted, fixed modes and owners, every time the
# release's, and a gzip header with no name and no time: the same build
# gives the same bytes. SHA256SUMS in BUILD lists it beside the other
# release files.
set(stage "${BUILD}/linux-download/${NAME}")
file(REMOVE_RECURSE "${BUILD}/linux-download")
file(MAKE_DIRECTORY "${stage}")
foreach(program IN LISTS PROGRAMS)
    file(COPY_FILE "${BUILD}/bin/${program}" "${stage}/${program}")
    execute_process(COMMAND ${STRIP} "${stage}/${program}" COMMAND_ERROR_IS_FATAL ANY)
    file(CHMOD "${stage}/${program}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    file(COPY_FILE "${BUILD}/man/${program}.1" "${stage}/${program}.1")
endforeach()
file(COPY_FILE "${BUILD}/man/console-dialogues.7" "${stage}/console-dialogues.7")
file(COPY_FILE "${BUILD}/linux-text/README.txt" "${stage}/README.txt")
file(COPY_FILE "${BUILD}/linux-text/LICENSE.txt" "${stage}/LICENSE.txt")
file(GLOB texts "${stage}/*.txt" "${stage}/*.[17]")
foreach(text IN LISTS texts)
    file(CHMOD "${text}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
set(tarball "${BUILD}/${NAME}.tar.gz")
execute_process(COMMAND tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner
                        --mode=a+rX,go-w --mtime=@${EPOCH} -cf - "${NAME}"
                COMMAND gzip -9n
                WORKING_DIRECTORY "${BUILD}/linux-download" OUTPUT_FILE "${tarball}"
                COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "The Linux download: ${tarball}")
set(CPACK_PACKAGE_DIRECTORY "${BUILD}")
set(CPACK_PACKAGE_FILES "${tarball}")
set(CPACK_PACKAGE_VERSION "${VERSION}")
include(${CMAKE_CURRENT_LIST_DIR}/checksums.cmake)
