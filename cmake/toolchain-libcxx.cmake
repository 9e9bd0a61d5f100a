# clang 19 with its own C++ library, libc++ (the C++ library of macOS and the BSDs), on this
# machine. Not a cross build: the binaries run here directly. The system's GoogleTest is built
# against the GNU C++ library, so the tests build their own from its sources.
set(CMAKE_C_COMPILER clang-19)  # GoogleTest's project enables C
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-stdlib=libc++")
set(OSTREL_GTEST_FROM_SOURCE ON CACHE BOOL "Build GoogleTest from its sources")
