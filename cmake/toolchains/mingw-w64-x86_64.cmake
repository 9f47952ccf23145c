# Cross-builds the engine DLL, the command line and the Qt-free tests for
# 64-bit Windows with Debian's MinGW-w64 (POSIX threads variant):
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
set(LAYER_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
