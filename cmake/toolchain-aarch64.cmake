# Linux on 64-bit ARM: the GNU cross compiler (g++-aarch64-linux-gnu), and qemu-user (qemu-user)
# to run what it builds, with the cross C library of /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)  # GoogleTest's project enables C
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(OSTREL_QEMU_AARCH64 qemu-aarch64 REQUIRED)
# The library path keeps the cross C library with its own loader even where the arm64 C library
# of Debian's multiarch is installed too (the loader would take it from the shared cache, and a
# loader and a C library of two versions make fork hang).
set(CMAKE_CROSSCOMPILING_EMULATOR ${OSTREL_QEMU_AARCH64} -L /usr/aarch64-linux-gnu
    -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
