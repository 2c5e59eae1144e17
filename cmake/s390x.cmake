# Cross-building for s390x, a big-endian machine, against a directory of its Debian packages (scripts/test
# --big-endian makes it). Programs built here run under qemu-user: the tests, and the baking of the sample.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

set(GRIMHOLLOW_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/s390x-sysroot" CACHE PATH "The s390x packages")
get_filename_component(sysroot "${GRIMHOLLOW_SYSROOT}" ABSOLUTE)
set(CMAKE_SYSROOT "${sysroot}")
set(CMAKE_FIND_ROOT_PATH "${sysroot}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${sysroot}/usr/lib/s390x-linux-gnu/pkgconfig:${sysroot}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${sysroot}")

set(libraries "${sysroot}/lib/s390x-linux-gnu:${sysroot}/usr/lib/s390x-linux-gnu")
string(APPEND libraries ":${sysroot}/usr/lib/s390x-linux-gnu/pulseaudio")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${libraries}")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L "${sysroot}")
