# SPDX-License-Identifier: MIT
# Windows console programs with Debian's MinGW-w64 cross compilers; the
# cache variable MINGW_PROCESSOR picks the target: i686 (the default) or x86_64.
set(MINGW_PROCESSOR i686 CACHE STRING "i686 or x86_64")
set(mingw ${MINGW_PROCESSOR}-w64-mingw32)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MINGW_PROCESSOR})
set(CMAKE_C_COMPILER ${mingw}-gcc)
set(CMAKE_CXX_COMPILER ${mingw}-g++)
set(CMAKE_RC_COMPILER ${mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
if(MINGW_PROCESSOR STREQUAL i686)
    # SSE2 arithmetic rounds every float and double operation as written; the
    # x87 unit would keep extra precision in between.
    set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
endif()
