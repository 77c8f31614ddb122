#!/usr/bin/env bash
# Builds the Debian package keltcontrol_<version>_<arch>.deb in build/package
# (a Release build with Debian's hardening flags) and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --package >&2

# Debian's own build flags (stack protector, fortified functions, full RELRO).
# CMake reads no CPPFLAGS, so the preprocessor's go with the compiler's.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake --preset package \
  -DCMAKE_C_FLAGS="$CFLAGS $CPPFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" \
  -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" >&2
cmake --build --preset package >&2
(cd build/package && cpack -G DEB) >&2
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/package/CMakeCache.txt)
echo "$PWD/build/package/keltcontrol_${version}_$(dpkg --print-architecture).deb"
