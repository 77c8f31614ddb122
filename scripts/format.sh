#!/usr/bin/env bash
# Lays out the C++ sources as .clang-format says; with --check, changes nothing
# and fails when a file is off the layout.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == "--check" ]]; then
  clang-format --dry-run --Werror "${files[@]}"
  echo "Code layout: ${#files[@]} files follow .clang-format."
else
  clang-format -i "${files[@]}"
fi
