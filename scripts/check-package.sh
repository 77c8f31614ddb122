#!/usr/bin/env bash
# Builds the Debian package and checks it: its file list, its dependencies (every
# library the programs load comes from a package it depends on), the machine
# registrations naming installed files, the desktop entry and AppStream
# metainfo, and lintian. Run by ./test.sh.
set -uo pipefail
cd "$(dirname "$0")/.."
deb=$(scripts/build-package.sh | tail -n 1) || { echo "package: the package did not build" >&2; exit 1; }
[[ -f "$deb" ]] || { echo "package: no $deb" >&2; exit 1; }
echo "Checking $deb"

passed=0
failed=0
check() {  # check <what> <command...>: the command's output is shown when it fails
  local what=$1 out
  shift
  if out=$("$@" 2>&1); then
    passed=$((passed + 1))
    echo "  ok    $what"
  else
    failed=$((failed + 1))
    echo "  FAIL  $what"
    [[ -z "$out" ]] || sed 's/^/        /' <<<"$out"
  fi
}

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
files=$(cd "$root" && find . -type f -o -type l | sed 's|^\.||' | sort)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
serverdir=/usr/lib/$multiarch/keltcontrol
programs=(keltcontrol)
[[ -n $(find build/package -path build/package/_CPack_Packages -prune -o -type f -name keltsweep -perm -u+x -print) ]] &&
  programs+=(keltsweep)

has_files() {
  local missing=0 f
  for f in "$@"; do grep -qxF "$f" <<<"$files" || { echo "missing: $f"; missing=1; }; done
  return $missing
}
only_known_places() {
  local stray
  stray=$(grep -vE "^(/usr/bin/[a-z]+|$serverdir/[^/]+|/usr/share/applications/[^/]+\.desktop|/usr/share/metainfo/[^/]+\.metainfo\.xml|/usr/share/icons/hicolor/[^/]+/apps/keltcontrol\.(png|svg)|/usr/share/man/man1/[a-z]+\.1\.gz|/usr/share/doc/keltcontrol/(copyright|changelog\.gz)|/etc/xdg/kelt-registry/HKEY_LOCAL_MACHINE\.ini)$" <<<"$files")
  [[ -z "$stray" ]] || { echo "$stray"; return 1; }
}
programs_match() {
  local installed
  installed=$(grep '^/usr/bin/' <<<"$files" | sed 's|^/usr/bin/||' | tr '\n' ' ')
  [[ "$installed" == "$(printf '%s\n' "${programs[@]}" | sort | tr '\n' ' ')" ]] || { echo "in /usr/bin: $installed"; return 1; }
}
icons=()
for size in 16 22 24 32 48 64 128 256; do icons+=(/usr/share/icons/hicolor/${size}x${size}/apps/keltcontrol.png); done
check "the programs, the server library, the machine registrations, the documents" \
  has_files /usr/bin/keltcontrol "$serverdir/libKeltCoilServer.so" /etc/xdg/kelt-registry/HKEY_LOCAL_MACHINE.ini \
  /usr/share/doc/keltcontrol/copyright /usr/share/doc/keltcontrol/changelog.gz
pages=()
for p in "${programs[@]}"; do pages+=("/usr/share/man/man1/$p.1.gz"); done
check "a manual page for every program" has_files "${pages[@]}"
check "the desktop entry, the metainfo and the icons in several sizes and a scalable one" \
  has_files /usr/share/applications/example.halvery.keltcontrol.desktop \
  /usr/share/metainfo/example.halvery.keltcontrol.metainfo.xml "${icons[@]}" \
  /usr/share/icons/hicolor/scalable/apps/keltcontrol.svg
check "/usr/bin holds exactly the programs the build made (${programs[*]})" programs_match
check "nothing outside the package's places" only_known_places
check "/etc/xdg/kelt-registry/HKEY_LOCAL_MACHINE.ini is a conffile" \
  sh -c "dpkg-deb --ctrl-tarfile '$deb' | tar -xO ./conffiles | grep -qxF /etc/xdg/kelt-registry/HKEY_LOCAL_MACHINE.ini"

# Every library that a program or the server loads must come from a package
# that this one depends on, with the version dpkg-shlibdeps asks for.
depends=$(dpkg-deb -f "$deb" Depends)
echo "  Depends: $depends"
dependencies_cover_libraries() {
  local bad=0 elf lib path owner
  while IFS= read -r elf; do
    while IFS= read -r lib; do
      path=$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64|x32|64/ {print $NF; exit}')
      [[ -n "$path" ]] || path=$(ldconfig -p | awk -v l="$lib" '$1 == l {print $NF; exit}')
      owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -n 1 | cut -d: -f1)
      [[ -n "$owner" ]] || owner=$(dpkg -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1)
      if [[ -z "$owner" ]]; then
        echo "${elf#"$root"}: $lib belongs to no package"; bad=1
      elif ! tr ',' '\n' <<<"$depends" | sed 's/^ *//' | grep -qF "$owner (>= "; then
        echo "${elf#"$root"}: $lib comes from $owner, which Depends does not name with a version"; bad=1
      fi
    done < <(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  done < <(find "$root" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print)
  return $bad
}
check "Depends names, with versions, the package of every library the programs load" dependencies_cover_libraries
depends_on() { tr ',' '\n' <<<"$depends" | sed 's/^ *//' | grep -qE "^$1( |\$)"; }
check "Depends names the Qt platform plugins, which no library names" depends_on qt6-qpa-plugins

# The machine registrations name the installed server, not the build tree.
store="$root/etc/xdg/kelt-registry/HKEY_LOCAL_MACHINE.ini"
registrations_name_packaged_files() {
  local servers bad=0 s
  servers=$(sed -n 's/^.*\(InprocServer32\|LocalServer32\)\\%40=//p' "$store")
  [[ -n "$servers" ]] || { echo "no server registered"; cat "$store"; return 1; }
  grep -qF "InprocServer32\\%40=$serverdir/libKeltCoilServer.so" "$store" ||
    { echo "the coil server library is not registered"; bad=1; }
  while IFS= read -r s; do
    # a local server's command line: its program, quoted or up to the first blank
    s=${s//\\\"/\"}  # the store writes quotes escaped
    if [[ $s == \"* ]]; then s=${s#\"}; s=${s%%\"*}; else s=${s%% *}; fi
    grep -qxF "$s" <<<"$files" || { echo "registered but not in the package: $s"; bad=1; }
  done <<<"$servers"
  return $bad
}
check "the machine registrations name the packaged servers" registrations_name_packaged_files

check "desktop-file-validate" desktop-file-validate "$root/usr/share/applications/example.halvery.keltcontrol.desktop"
check "appstreamcli validate" appstreamcli validate --no-net "$root/usr/share/metainfo/example.halvery.keltcontrol.metainfo.xml"
check "lintian: no errors" lintian --fail-on error "$deb"

echo "package: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
