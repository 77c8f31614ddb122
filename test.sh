#!/usr/bin/env bash
# Sets up, checks the code layout and the names, builds and runs every test: a
# warnings-as-errors build, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the fuzz targets' seed corpora under
# libFuzzer; then builds the Debian package and checks it.
#
#   ./test.sh            everything
#   ./test.sh --quick    the warnings-as-errors build and its tests only
# The builds are CMake presets (CMakePresets.json): test, asan, fuzz, package.
set -euo pipefail
cd "$(dirname "$0")"
quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: ./test.sh [--quick]" >&2; exit 2 ;;
esac
scripts/setup.sh --test
jobs=$(nproc)

cmake --preset test >/dev/null
[[ $quick == 1 ]] || scripts/format.sh --check
cmake --build --preset test
# after the build: the names are read with the headers that uic writes
[[ $quick == 1 ]] || scripts/check-naming.sh
ctest --preset test -j "$jobs"
if [[ $quick == 1 ]]; then
  echo "Quick tests passed (./test.sh runs the rest)."
  exit 0
fi

cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j "$jobs"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz -j "$jobs"

# the Debian package (build/package): its files, dependencies and lintian
scripts/check-package.sh
echo "All tests passed."
