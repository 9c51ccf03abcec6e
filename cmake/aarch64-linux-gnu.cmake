# 64-bit Arm Linux with Debian's aarch64 cross compiler; programs and tests run under qemu-user
# on Debian's multiarch arm64 libraries (GoogleTest, SQLite and cpp-httplib come from them, and
# with them the arm64 C and C++ libraries): the programs' loader and every library they load are
# then of one installation. (With the cross compiler's own C library as qemu's root, the
# multiarch libraries found through their paths mix two C libraries, and threads hang.)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/)
# pkg-config reads the target's .pc files (Debian's multiarch packages), never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
