# Cross-builds the engine DLL, the command line and the Qt-free tests for
# 32-bit Windows with Debian's MinGW-w64 (POSIX threads variant):
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake
set(LAYER_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
