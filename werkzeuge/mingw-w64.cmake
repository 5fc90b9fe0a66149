# Cross-building for Windows x86_64 with Debian's MinGW-w64 (posix threads).
# The test programs run under Wine through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# The MinGW sysroot, and the prefixes of the cross-built Qt and libxml2 passed
# in CMAKE_PREFIX_PATH: packages and libraries are looked up only there, never
# among the host's Linux ones.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(XA_WINE NAMES wine wine64)
if(XA_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${XA_WINE}")
endif()
