# SPDX-License-Identifier: MIT
# cmake -DGDB=GDB -DPROGRAM=FILE -P tests/debugger-source.cmake: gdb lists
# the main function of a program built with debugging information at its
# source, in the folder where it was built from.
execute_process(COMMAND ${GDB} -batch -nx -ex "list main" ${PROGRAM}
                OUTPUT_VARIABLE listing ERROR_VARIABLE listing)
if(NOT listing MATCHES "int main\\(\\)")
    string(REPLACE "\n" " | " listing "${listing}")
    message(FATAL_ERROR "gdb lists no source of main in ${PROGRAM}, expected \"int main()\": ${listing}")
endif()
message("gdb lists main of ${PROGRAM} at its source")
