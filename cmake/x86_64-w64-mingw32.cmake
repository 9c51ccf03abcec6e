# 64-bit Windows with Debian's MinGW-w64 cross compiler; programs and tests run under Wine.
#
# The -posix compiler: the -win32 one has no std::mutex, which GoogleTest needs. Everything is
# linked statically, so that the .exe files need no DLLs on a shop's PC. GoogleTest is built
# from /usr/src/googletest with this same toolchain (scripts/test-windows.sh) and found through
# CMAKE_PREFIX_PATH.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Tests (and gtest_discover_tests, when ctest runs, not at build time) run the .exe files
# through Wine. A cache entry, so that the Linux build of the Windows end-to-end tests finds it.
find_program(RADIOPROG_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${RADIOPROG_WINE} CACHE FILEPATH "Runs the .exe files")
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
