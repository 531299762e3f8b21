# SPDX-License-Identifier: MIT
# How everything is compiled and linked, and the two targets that carry what
# the frame and the programs add to it: console_code_options (how the frame
# and the programs are compiled) and console_program_options (how a program
# is linked, with the former).
include(CheckLinkerFlag)
set(CMAKE_CXX_EXTENSIONS OFF)
add_compile_options(-Wall -Wextra -Wpedantic)

# The Debian package is built with the flags of the environment, as every
# CMake build is (CXXFLAGS, LDFLAGS, and CFLAGS for the tests' C shims):
# those of dpkg-buildflags, with CPPFLAGS put before CXXFLAGS as debhelper
# does; its preset's build type is None, so that nothing of a build type
# comes on top.
if(CONSOLE_DEB_PACKAGE)
    message(STATUS "The package's flags: ${CMAKE_CXX_FLAGS} | ${CMAKE_EXE_LINKER_FLAGS}")
endif()

# The project's release files (the presets set CONSOLE_MAP_PATHS) are the
# same whoever builds them: the source and build folders are mapped out of
# the programs (the build folder, which may lie inside the source folder,
# last, so that it is the one that applies to its files). A plain
# configuring leaves the paths to the distribution's own flags, whose
# debug packages find the sources by them; a Debug build keeps its folders,
# so that a debugger finds its sources. A Windows program carries no link
# time in its header.
if(CONSOLE_MAP_PATHS)
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>"
                        "$<$<NOT:$<CONFIG:Debug>>:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=build/>")
endif()
if(WIN32)
    add_link_options(-Wl,--no-insert-timestamp)
endif()

# Sanitizers over everything that is built, the tests included: a fault is
# fatal, and the stack is walked by its frame pointers.
if(CONSOLE_SANITIZE)
    add_compile_options(-fsanitize=${CONSOLE_SANITIZE} -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${CONSOLE_SANITIZE})
endif()

# The frame and the programs need the C library alone: no exceptions, so no
# C++ runtime to unwind them; the test suite keeps its exceptions. Code and
# data that nothing uses are left out of the ELF programs.
add_library(console_code_options INTERFACE)
target_compile_options(console_code_options INTERFACE -fno-exceptions -fno-rtti)
add_library(console_program_options INTERFACE)
target_link_libraries(console_program_options INTERFACE console_code_options)
if(NOT WIN32)
    target_compile_options(console_code_options INTERFACE -ffunction-sections -fdata-sections)
    # The linker's way to drop them: GNU ld, gold, lld and mold take
    # --gc-sections, Apple's linker -dead_strip; another linker keeps them.
    check_linker_flag(CXX -Wl,--gc-sections CONSOLE_LINKER_GC_SECTIONS)
    if(CONSOLE_LINKER_GC_SECTIONS)
        target_link_options(console_program_options INTERFACE -Wl,--gc-sections)
    else()
        check_linker_flag(CXX -Wl,-dead_strip CONSOLE_LINKER_DEAD_STRIP)
        if(CONSOLE_LINKER_DEAD_STRIP)
            target_link_options(console_program_options INTERFACE -Wl,-dead_strip)
        endif()
    endif()
    # A C++ runtime that nothing uses is not a library the programs need.
    check_linker_flag(CXX -Wl,--as-needed CONSOLE_LINKER_AS_NEEDED)
    if(CONSOLE_LINKER_AS_NEEDED)
        target_link_options(console_program_options INTERFACE -Wl,--as-needed)
    endif()
    # Nor is the compiler's shared support library, which 32-bit x86 would
    # otherwise need for 64-bit division: its helpers are linked in.
    check_linker_flag(CXX -static-libgcc CONSOLE_LINKER_STATIC_LIBGCC)
    if(CONSOLE_LINKER_STATIC_LIBGCC)
        target_link_options(console_program_options INTERFACE -static-libgcc)
    endif()
endif()
if(CONSOLE_STATIC AND NOT WIN32 AND NOT EMSCRIPTEN)
    # A static program takes no distribution's flags: it is hardened here, as
    # Debian's flags harden the package. A static PIE where the C library
    # has one (glibc 2.27 and later), so that it is loaded at a random
    # address; the stack protector; relocations read-only and bound at once.
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS "-fPIE -fstack-protector-strong")
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie -Wl,-z,relro,-z,now)
    check_cxx_source_compiles("int main() { return 0; }" CONSOLE_LINKER_STATIC_PIE)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()
if(CONSOLE_STATIC AND CONSOLE_LINKER_STATIC_PIE)
    target_compile_options(console_code_options INTERFACE -fPIE -fstack-protector-strong)
    target_link_options(console_program_options INTERFACE -static-pie -Wl,-z,relro,-z,now)
    # And where the compiler has them, probes of the stack as it grows.
    include(CheckCXXCompilerFlag)
    check_cxx_compiler_flag(-fstack-clash-protection CONSOLE_COMPILER_STACK_CLASH)
    if(CONSOLE_COMPILER_STACK_CLASH)
        target_compile_options(console_code_options INTERFACE -fstack-clash-protection)
    endif()
elseif(CONSOLE_STATIC)
    # macOS, for one, links no static programs.
    check_linker_flag(CXX -static CONSOLE_LINKER_STATIC)
    if(CONSOLE_LINKER_STATIC)
        target_link_options(console_program_options INTERFACE -static)
    else()
        message(STATUS "CONSOLE_STATIC is ON, but the linker makes no static programs here: "
                       "the programs are linked dynamically")
    endif()
endif()
