# SPDX-License-Identifier: MIT
# A program's texts are Latin-1 bytes, each letter beyond ASCII written as
# its escape: a text that holds a UTF-8 sequence is refused when it is
# compiled, with a message that says to write the escape, and a Latin-1 text
# compiles. Each case is a program of one text, compiled (no more than its
# syntax) by the build's compiler:
#
#   cmake -DCOMPILER=c++ -DINCLUDE=console/include -DWORK=folder -P latin1-texts.cmake
#
# A text as it is written in the source, and whether it compiles. A letter
# typed as it is stands in the source as its UTF-8 bytes.
set(cases
    "\\301ngulo agudo|compiles"            # Á as its Latin-1 escape
    "\\277En que a\\361o te encuentras?|compiles"
    "\\303|compiles"                       # Ã alone, at the end
    "A\\303 \\251|compiles"                # Ã then a space: no sequence
    "\\351\\277|compiles"                  # é then ¿: a lead of three with one behind it
    "Ángulo agudo|refused"                 # Á typed as it is
    "\\303\\201ngulo agudo|refused"        # the same bytes as escapes
    "d\\303\\255as|refused"                # í
    "precio en \\342\\202\\254|refused"     # €, three bytes
    "\\360\\237\\230\\200|refused")        # four bytes
set(expected_message "write the Latin-1 escape")

file(MAKE_DIRECTORY ${WORK})
set(failures)
set(number 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 text)
    list(GET case 1 outcome)
    math(EXPR number "${number} + 1")
    set(source ${WORK}/text${number}.cpp)
    file(WRITE ${source} "#include <console/console.hpp>\nint main() { console::write(\"${text}\"); }\n")
    execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only -I${INCLUDE} ${source}
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(outcome STREQUAL "compiles" AND NOT status EQUAL 0)
        list(APPEND failures "\"${text}\" is refused:\n${output}")
    elseif(outcome STREQUAL "refused" AND status EQUAL 0)
        list(APPEND failures "\"${text}\" compiles")
    elseif(outcome STREQUAL "refused" AND NOT output MATCHES "${expected_message}")
        list(APPEND failures "\"${text}\" is refused without \"${expected_message}\":\n${output}")
    else()
        message(STATUS "\"${text}\" ${outcome}")
    endif()
endforeach()
if(failures)
    list(JOIN failures "\n" failures)
    message(FATAL_ERROR "${failures}")
endif()
