# SPDX-License-Identifier: MIT
# The release files: cpack in a build folder makes the Debian package of the
# programs, the zip of the Windows programs in a Windows build, or the zip of
# the site in a web build; the source_release target makes the source
# release (cmake --build --preset source).
if(WIN32 OR EMSCRIPTEN)
    # The zip is written again with its members sorted by name
    # (packaging/sorted-zip.cmake), by Python.
    set(CPACK_GENERATOR ZIP)
    find_package(Python3 QUIET COMPONENTS Interpreter)
    set(CONSOLE_ZIP_PYTHON "${Python3_EXECUTABLE}")
    if(EMSCRIPTEN)
        set(CPACK_SYSTEM_NAME web)
    endif()
else()
    # What only a Debian package wants (the license as copyright, Debian's
    # changelog, compressed pages) is done to the .deb alone, by
    # packaging/debian-layout.cmake.
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(CPACK_PACKAGE_NAME console-dialogues)
set(CPACK_PACKAGE_VERSION ${CONSOLE_RELEASE_VERSION})
set(CPACK_PACKAGE_CONTACT "console-dialogues developers <developers@console-dialogues.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "six small Spanish console dialogues")
# Debian wants the lines of the long description within 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "payslip (salary deductions), elemenu (element families menu),\n"
       "monthyear (month and year), agestage (age and days lived),\n"
       "railtrip (rail trip discount) and degclass (angle classifier):\n"
       "each asks one to three questions in Spanish, answers with fixed\n"
       "texts and waits for a key.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
if(NOT CONSOLE_STATIC)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
if(CONSOLE_DEB_PACKAGE)
    # Without it the package would silently get no Depends at all.
    find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(NOT DPKG_SHLIBDEPS)
        message(FATAL_ERROR "dpkg-shlibdeps not found: install the package dpkg-dev")
    endif()
endif()
# Fixed modes and times, whatever the umask and the clock of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(packaging/cpack-options.cmake.in ${PROJECT_BINARY_DIR}/cpack-options.cmake @ONLY)
configure_file(packaging/debian-layout.cmake ${PROJECT_BINARY_DIR}/debian-layout.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack-options.cmake)
include(CPack)

# The source release: git archive of the commit checked out, by
# packaging/source-release.cmake.
add_custom_target(
    source_release
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DOUTPUT=${PROJECT_BINARY_DIR}
            -DNAME=console-dialogues-${CONSOLE_RELEASE_VERSION} -DVERSION=${CONSOLE_RELEASE_VERSION}
            -DGIT=${GIT_EXECUTABLE} -P ${PROJECT_SOURCE_DIR}/packaging/source-release.cmake
    VERBATIM)

# Every release file of the version in one folder, with one SHA256SUMS
# (cmake --workflow --preset release): packaging/release-files.cmake makes
# them with the presets that make each, in their build folders, and gathers
# them with this build's source release in
# build-release/console-dialogues-NAME.
if(NOT WIN32 AND NOT EMSCRIPTEN)
    add_custom_target(
        release_files
        COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DOUTPUT=${PROJECT_BINARY_DIR}
                -DVERSION=${CONSOLE_RELEASE_VERSION} -DARCH=${CMAKE_SYSTEM_PROCESSOR}
                -P ${PROJECT_SOURCE_DIR}/packaging/release-files.cmake
        VERBATIM)
    add_dependencies(release_files source_release)
endif()

# The Linux download, for a build with static programs that write UTF-8 (the
# utf8 preset): cmake --build --preset utf8 --target linux_download makes
# console-dialogues-NAME-linux-ARCH.tar.gz, by packaging/linux-download.cmake.
if(NOT WIN32 AND NOT EMSCRIPTEN)
    set(CONSOLE_DOWNLOAD_ARCH ${CMAKE_SYSTEM_PROCESSOR})
    configure_file(packaging/linux/README.txt ${PROJECT_BINARY_DIR}/linux-text/README.txt @ONLY)
    configure_file(LICENSE ${PROJECT_BINARY_DIR}/linux-text/LICENSE.txt COPYONLY)
    add_custom_target(
        linux_download
        COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR}
                -DNAME=console-dialogues-${CONSOLE_RELEASE_VERSION}-linux-${CONSOLE_DOWNLOAD_ARCH}
                -DVERSION=${CONSOLE_RELEASE_VERSION} -DSTRIP=${CMAKE_STRIP}
                -DEPOCH=${CONSOLE_RELEASE_EPOCH} "-DPROGRAMS=${CONSOLE_PROGRAMS}"
                -P ${PROJECT_SOURCE_DIR}/packaging/linux-download.cmake
        DEPENDS ${CONSOLE_PROGRAMS} VERBATIM)
endif()
