# The Windows binaries (windows/CMakeLists.txt), built by mingw-w64 when it is
# installed (scripts/setup.sh --test installs it): once for x86_64 and, when
# its compiler is there too, once for i686. Each architecture's host lands
# beside kregsvr, which registers it: KeltComHost.exe and KeltComHost32.exe.
#
# Sets KELT_WINDOWS_FOUND and KELT_WINDOWS_X64_DIR / KELT_WINDOWS_X86_DIR,
# the folders of each build's servers and host.
include(ExternalProject)
find_program(KELT_MINGW_X64 x86_64-w64-mingw32-g++-posix)
find_program(KELT_MINGW_X86 i686-w64-mingw32-g++-posix)
find_program(KELT_WIDL widl)
set(KELT_WINDOWS_FOUND OFF)
# The Debian package ships no Windows binaries, and its hardening flags are
# not mingw-w64's: its preset turns them off.
option(KELT_WINDOWS "Build the Windows servers and the COM host when mingw-w64 is installed" ON)
if(NOT KELT_WINDOWS)
  message(STATUS "KELT_WINDOWS is off: the Windows servers and the COM host are not built")
  return()
endif()
if(NOT KELT_MINGW_X64 OR NOT KELT_WIDL)
  message(STATUS "mingw-w64 or widl not found: the Windows servers and the COM host are not built")
  return()
endif()
set(KELT_WINDOWS_FOUND ON)

function(kelt_windows_build arch dir_var host_name)
  set(dir ${CMAKE_BINARY_DIR}/windows/${arch})
  ExternalProject_Add(windows_${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/windows
    BINARY_DIR ${dir}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/MinGW.toolchain.cmake -DKELT_MINGW_ARCH=${arch}
               -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
               -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ${CMAKE_COMMAND} -E copy ${dir}/KeltComHost.exe ${CMAKE_BINARY_DIR}/platform/com/${host_name}
    BUILD_BYPRODUCTS ${dir}/KeltComHost.exe ${dir}/KeltCoilServer.dll ${dir}/KeltCoilServer.exe ${dir}/KeltTestCoil.dll
    USES_TERMINAL_BUILD ON)
  set(${dir_var} ${dir} PARENT_SCOPE)
endfunction()

kelt_windows_build(x86_64 KELT_WINDOWS_X64_DIR KeltComHost.exe)
if(KELT_MINGW_X86)
  kelt_windows_build(i686 KELT_WINDOWS_X86_DIR KeltComHost32.exe)
endif()
