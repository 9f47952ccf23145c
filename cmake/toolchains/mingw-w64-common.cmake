# What both MinGW-w64 toolchain files share; LAYER_MINGW_TRIPLET names the target.
set(CMAKE_SYSTEM_NAME Windows)
if(LAYER_MINGW_TRIPLET MATCHES "^x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86)
endif()

# The POSIX threads variant: std::thread, std::mutex and std::condition_variable.
set(CMAKE_C_COMPILER ${LAYER_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LAYER_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${LAYER_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${LAYER_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${LAYER_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${LAYER_MINGW_TRIPLET}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${LAYER_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime (libstdc++, libgcc, winpthread) is linked in, so the programs and
# the engine DLL run from a bare folder on a clean Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows 7 and later: the wide-character file API, SRWLOCK, GetTickCount64.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0601")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0601")

# Tests run the programs under Wine.
find_program(LAYER_WINE_PROGRAM NAMES wine64 wine PATHS /usr/lib/wine)
if(LAYER_WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LAYER_WINE_PROGRAM})
endif()

find_program(LAYER_CCACHE ccache)
if(LAYER_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${LAYER_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${LAYER_CCACHE})
endif()
