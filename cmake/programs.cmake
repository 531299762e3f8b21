# SPDX-License-Identifier: MIT
# The programs, each with its manual page and, on Windows, its version
# resource and application manifest; the manual page of what they share.
# This is the one list of them: the tests, the stages, the benchmarks, the
# web page and the downloads take it from here (tests/programs.py reads it
# for the Python suites). A program is its folder NAME/main.cpp, its manual
# page man/NAME.1.in, its description below, its dialogue table in
# tests/test_dialogues.py and its name here (docs/contributing.md).
set(CONSOLE_PROGRAMS payslip elemenu monthyear agestage railtrip degclass)
set(CONSOLE_DESCRIPTION_payslip "Asks for a monthly salary and shows the 4 % items and the net salary")
set(CONSOLE_DESCRIPTION_elemenu "Shows ten families of chemical elements and lists the members of two")
set(CONSOLE_DESCRIPTION_monthyear "Names the month of a number, and the school stage of a year")
set(CONSOLE_DESCRIPTION_agestage "Shows the days lived and the stage of life of an age")
set(CONSOLE_DESCRIPTION_railtrip "Announces a discount for a dear trip and for a long stay")
set(CONSOLE_DESCRIPTION_degclass "Calls an angle acute, right or obtuse")
# The same in Spanish, for the web page's list.
set(CONSOLE_DESCRIPTION_ES_payslip "Pide un salario mensual y muestra los conceptos del 4 % y el salario neto")
set(CONSOLE_DESCRIPTION_ES_elemenu "Muestra diez familias de elementos químicos y los miembros de dos de ellas")
set(CONSOLE_DESCRIPTION_ES_monthyear "Nombra el mes de un número y la etapa escolar de un año")
set(CONSOLE_DESCRIPTION_ES_agestage "Muestra los días vividos y la etapa de la vida de una edad")
set(CONSOLE_DESCRIPTION_ES_railtrip "Anuncia un descuento para un viaje caro y para una estancia larga")
set(CONSOLE_DESCRIPTION_ES_degclass "Dice si un ángulo es agudo, recto u obtuso")
if(WIN32)
    enable_language(RC)
endif()
configure_file(man/console-dialogues.7.in ${PROJECT_BINARY_DIR}/man/console-dialogues.7 @ONLY)
foreach(program IN LISTS CONSOLE_PROGRAMS)
    foreach(part IN ITEMS ${program}/main.cpp man/${program}.1.in)
        if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${part})
            message(FATAL_ERROR "${program} has no ${part} (docs/contributing.md)")
        endif()
    endforeach()
    if(NOT DEFINED CONSOLE_DESCRIPTION_${program})
        message(FATAL_ERROR "${program} has no CONSOLE_DESCRIPTION_${program} in cmake/programs.cmake")
    endif()
    # Its manual page, with the version and the date of the release.
    configure_file(man/${program}.1.in ${PROJECT_BINARY_DIR}/man/${program}.1 @ONLY)
    add_executable(${program} ${program}/main.cpp)
    target_link_libraries(${program} PRIVATE console console_program_options)
    if(EMSCRIPTEN)
        # The module's factory is called by the program's name.
        target_link_options(${program} PRIVATE -sEXPORT_NAME=${program})
    endif()
    if(WIN32)
        set(description "${CONSOLE_DESCRIPTION_${program}}")
        # A snapshot is no release: its programs say so.
        if(CONSOLE_RELEASE_VERSION STREQUAL PROJECT_VERSION)
            set(file_flags 0)
        else()
            set(file_flags VS_FF_PRERELEASE)
        endif()
        set(manifest ${PROJECT_BINARY_DIR}/resources/${program}.manifest)
        configure_file(packaging/windows/program.manifest.in ${manifest} @ONLY)
        configure_file(packaging/windows/program.rc.in ${PROJECT_BINARY_DIR}/resources/${program}.rc
                       @ONLY)
        target_sources(${program} PRIVATE ${PROJECT_BINARY_DIR}/resources/${program}.rc)
    endif()
endforeach()
