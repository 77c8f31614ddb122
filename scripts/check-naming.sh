#!/usr/bin/env bash
# Checks that the names in the C++ sources follow the naming rules in
# .clang-tidy (readability-identifier-naming). Without arguments it checks every
# source of the tree that the build's compile_commands.json lists and the
# headers they include; with FILE... only those files (a header through a
# source that includes it). Fails with the names that break a rule.
#   KELT_BUILD_DIR  the configured build folder (default build/test)
#   KELT_TIDY_JOBS  clang-tidy processes at once (default: the processors)
set -euo pipefail
here=$PWD
cd "$(dirname "$0")/.."
root=$PWD
build=${KELT_BUILD_DIR:-build/test}
[[ $build == /* ]] || build=$root/$build
jobs=${KELT_TIDY_JOBS:-$(nproc)}
db=$build/compile_commands.json
if [[ ! -f $db ]]; then
  echo "Names: $db does not exist; configure the build first (cmake --preset test)." >&2
  exit 2
fi
command -v clang-tidy >/dev/null || { echo "Names: clang-tidy is not installed." >&2; exit 2; }

regex_quote() { sed 's/[][\\.*^$()+?{}|]/\\&/g' <<<"$1"; }

# the tree's own sources in the database: not those the build generates
mapfile -t known < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$db" | sort -u |
  grep -E "^$(regex_quote "$root")/" | grep -vE "^($(regex_quote "$root")/build|$(regex_quote "$build"))/")

sources=()
headers=()
asked=()
checked=0
if (($# == 0)); then
  sources=("${known[@]}")
  checked=${#known[@]}
  mapfile -t folders < <({ git ls-files '*.h' '*.cpp' 2>/dev/null || find . -name '*.h' -printf '%P\n'; } |
    grep / | cut -d/ -f1 | sort -u | grep -vx build)
  filter="^$(regex_quote "$root")/($(IFS='|'; echo "${folders[*]}"))/"
else
  for arg in "$@"; do
    file=$(cd "$here" && realpath -m -- "$arg")
    [[ -f $file ]] || continue
    case $file in
      *.cpp | *.cc | *.cxx) sources+=("$file") && asked+=("$file") && checked=$((checked + 1)) ;;
      *.h | *.hpp)
        headers+=("$file")
        asked+=("$file")
        checked=$((checked + 1))
        rel=${file#"$root"/}
        # its own source, else a source that includes it by its path from the
        # source root, else one beside it that includes it by its name
        user=$(printf '%s\n' "${known[@]}" | grep -xF "${file%.*}.cpp" || true)
        [[ -n $user ]] || user=$(grep -lF "#include \"$rel\"" "${known[@]}" 2>/dev/null | head -n 1 || true)
        if [[ -z $user ]]; then
          for candidate in "${known[@]}"; do
            if [[ $(dirname "$candidate") == "$(dirname "$file")" ]] &&
              grep -qF "#include \"$(basename "$file")\"" "$candidate"; then
              user=$candidate
              break
            fi
          done
        fi
        sources+=("${user:-$file}")  # none: the header alone, with a neighbour's flags
        ;;
    esac
  done
  if ((${#headers[@]} == 0)); then
    filter='^$'  # the sources alone
  else
    quoted=()
    for h in "${headers[@]}"; do quoted+=("$(regex_quote "$h")"); done
    filter="^($(IFS='|'; echo "${quoted[*]}"))$"
  fi
fi
mapfile -t sources < <(printf '%s\n' "${sources[@]}" | grep . | sort -u)
if ((${#sources[@]} == 0)); then
  if (($# == 0)); then
    echo "Names: $db lists no source of $root." >&2
    exit 2
  fi
  echo "Names: no C++ file to check."
  exit 0
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export build filter out
tidy_one() {
  local log
  log=$(mktemp "$out/XXXXXX.log")
  # the database holds GCC's flags: clang neither stops at its warnings nor at
  # flags it does not know; a crash is told below, not by the shell
  if ! { clang-tidy -p "$build" --quiet --header-filter="$filter" \
    --extra-arg=-Wno-error --extra-arg=-Wno-unknown-warning-option \
    --extra-arg=-Wno-unused-command-line-argument "$1" >"$log" 2>&1; } 2>/dev/null; then
    echo "$1" >"${log%.log}.failed"
  fi
}
export -f tidy_one
printf '%s\0' "${sources[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'tidy_one "$1"' _

# a header's names are reported once, whichever sources include it; with
# FILE..., those of a source that was only the way to a header are left out
findings=$(cat "$out"/*.log | grep -E ': (warning|error): ' | sort -u | sort -t: -k1,1 -k2,2n -k3,3n || true)
if (($# > 0)) && [[ -n $findings ]]; then
  findings=$(grep -F -e ': error: ' -f <(printf '%s:\n' "${asked[@]}") <<<"$findings" || true)
fi
findings=$(sed "s|^$root/||" <<<"$findings")
failures=("$out"/*.failed)
if [[ -n $findings || -e ${failures[0]} ]]; then
  [[ -z $findings ]] || echo "$findings"
  unchecked=0
  for f in "${failures[@]}"; do
    [[ -e $f ]] || continue
    unchecked=$((unchecked + 1))
    echo "clang-tidy could not check $(sed "s|^$root/||" "$f"):"
    # where it stopped: the compiler's errors above, or the frames of a crash
    grep -E '^[0-9]+\.[[:space:]]' "${f%.failed}.log" | grep -v 'Program arguments' | sed 's/^/  /' || true
  done
  summary="Names: $(grep -c ': warning: ' <<<"$findings" || true) names break the naming rules (.clang-tidy)"
  ((unchecked == 0)) || summary+="; $unchecked files could not be checked"
  echo "$summary." >&2
  exit 1
fi
echo "Names: $checked files follow the naming rules."
