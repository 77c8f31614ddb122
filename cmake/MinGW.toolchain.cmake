# Cross-compiles for Windows with mingw-w64's POSIX-threads compilers.
# KELT_MINGW_ARCH: x86_64 (default) or i686.
if(NOT KELT_MINGW_ARCH)
  set(KELT_MINGW_ARCH x86_64)
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${KELT_MINGW_ARCH})
set(CMAKE_C_COMPILER ${KELT_MINGW_ARCH}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELT_MINGW_ARCH}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER ${KELT_MINGW_ARCH}-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KELT_MINGW_ARCH}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The toolchain file is read again for every try-compile: the architecture goes along.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELT_MINGW_ARCH)
