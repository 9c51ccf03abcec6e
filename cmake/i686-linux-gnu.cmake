# 32-bit x86 Linux with Debian's i686 cross compiler. The programs run natively on an x86-64
# machine, so no emulator is named. GoogleTest comes from Debian's multiarch libgtest-dev:i386.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
# pkg-config reads the target's .pc files (Debian's multiarch packages), never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
