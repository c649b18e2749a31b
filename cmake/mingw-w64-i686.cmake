# Cross build for 32-bit Windows with Debian's mingw-w64 (package g++-mingw-w64-i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
# The win32 thread model's compilers where both models are installed: the posix one would link
# winpthread in too.
find_program(NUBERAPONUKA_MINGW_GCC NAMES i686-w64-mingw32-gcc-win32 i686-w64-mingw32-gcc)
find_program(NUBERAPONUKA_MINGW_GXX NAMES i686-w64-mingw32-g++-win32 i686-w64-mingw32-g++)
set(CMAKE_C_COMPILER ${NUBERAPONUKA_MINGW_GCC})
set(CMAKE_CXX_COMPILER ${NUBERAPONUKA_MINGW_GXX})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Each function and datum in its own section, so the linker drops what nothing uses.
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections")
# One self-contained executable: the C++ and GCC runtimes linked in, so it needs only the DLLs
# every Windows has. ASLR and DEP on; --high-entropy-va exists for 64-bit images only.
# Version 5.0 in the header: Windows 2000, the first with layered windows, is the oldest system
# whose DLLs have everything the program imports.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -Wl,--gc-sections -Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware \
-Wl,--major-os-version,5 -Wl,--minor-os-version,0 \
-Wl,--major-subsystem-version,5 -Wl,--minor-subsystem-version,0")
# Release builds carry no symbols, and are optimised across files (some 7 KB smaller).
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_MINSIZEREL ON)
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT "-s")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
