# 32-bit x86 Linux built with clang for the i686 target, with the C++ library of Debian's i686
# cross compiler. Like i686-linux-gnu.cmake, the programs run natively on an x86-64 machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_CXX_COMPILER_TARGET i686-linux-gnu)
# pkg-config reads the target's .pc files (Debian's multiarch packages), never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
