# SPDX-License-Identifier: MIT
# What is installed, by platform: the programs with their manual pages and
# documentation where GNUInstallDirs says, and the licence where the
# distributions that keep licences apart put them; the Windows download's
# folder; the web site, which web/CMakeLists.txt installs whole.
if(WIN32)
    # The programs with a README for Windows users and the license, as text
    # files with CR LF.
    install(TARGETS ${CONSOLE_PROGRAMS} RUNTIME DESTINATION .)
    # The README names the zip's folder, whose end CPack names by the
    # programs' word size.
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(CONSOLE_WINDOWS_SYSTEM win64)
    else()
        set(CONSOLE_WINDOWS_SYSTEM win32)
    endif()
    configure_file(packaging/windows/README.txt ${PROJECT_BINARY_DIR}/windows-text/README.txt @ONLY
                   NEWLINE_STYLE CRLF)
    configure_file(LICENSE ${PROJECT_BINARY_DIR}/windows-text/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/windows-text/README.txt
                  ${PROJECT_BINARY_DIR}/windows-text/LICENSE.txt DESTINATION .)
elseif(NOT EMSCRIPTEN)
    install(TARGETS ${CONSOLE_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    foreach(program IN LISTS CONSOLE_PROGRAMS)
        install(FILES ${PROJECT_BINARY_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
    install(FILES ${PROJECT_BINARY_DIR}/man/console-dialogues.7 DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)
    install(FILES NEWS DESTINATION ${CMAKE_INSTALL_DOCDIR})
    # Fedora, Arch and openSUSE keep licences in share/licenses; a Debian
    # package has its own (debian/copyright) and leaves it empty; the doc
    # folder where that is asked for.
    set(CONSOLE_INSTALL_LICENSEDIR "${CMAKE_INSTALL_DATAROOTDIR}/licenses/${PROJECT_NAME}" CACHE STRING
        "Where LICENSE is installed (empty: not installed, as the packaging gives it its own place)")
    if(CONSOLE_INSTALL_LICENSEDIR)
        install(FILES LICENSE DESTINATION ${CONSOLE_INSTALL_LICENSEDIR})
    endif()
endif()
