#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing KeltControl need
# (--test: also what the tests need; --package: also what building the package needs).
# Only missing packages are installed, so running it again is cheap.
set -euo pipefail

packages=(
  cmake g++ make ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-svg-dev
  libqscintilla2-qt6-dev libqcustomplot-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth fonts-liberation libxcb1-dev
)
testing=false
packaging=false
case "${1:-}" in
  --test) testing=true; packaging=true ;;
  --package) packaging=true ;;
esac
if $packaging; then
  # CPack finds the programs' library dependencies with dpkg-shlibdeps
  packages+=(dpkg-dev file)
fi
if $testing; then
  # the units catalogue is checked against an independent unit library; the
  # number text tests need a locale whose decimal separator is a comma; the
  # package is checked by Debian's own tools; the plot export tests open the
  # PDF they write with pdftoppm
  packages+=(libudunits2-dev locales lintian appstream desktop-file-utils poppler-utils)
  # the data package beside every results file is read by independent readers:
  # pandas, and the npm datapackage library (below)
  packages+=(python3-pandas)
  # a Slurm job array runs on a one-node cluster of the tests' own
  packages+=(munge slurmctld slurmd slurm-client)
  # the naming rules are checked with clang-tidy
  packages+=(clang-tidy)
  # Windows COM servers: the servers and the COM host are cross-compiled by
  # mingw-w64 (widl and Wine's IDL files make the type library), and run in a
  # 64-bit Wine prefix of the tests' own. Never wine32: these kernels run no
  # 32-bit code, and with it installed the plain wine command fails.
  packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64-tools libwine-dev wine64 wine)
  command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi

if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  [[ ${#sudo[@]} -eq 0 ]] || command -v sudo >/dev/null || { echo "Need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if $testing && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "Generating the de_DE.UTF-8 locale for the tests"
  "${sudo[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

# The npm datapackage library, for the tests, into build/npm (once).
npm_dir="$(cd "$(dirname "$0")/.." && pwd)/build/npm"
if $testing && [[ ! -d "$npm_dir/node_modules/datapackage" ]]; then
  echo "Installing the npm datapackage library into build/npm"
  mkdir -p "$npm_dir"
  if ! npm install --prefix "$npm_dir" --no-audit --no-fund --loglevel=error datapackage@1 >"$npm_dir/install.log" 2>&1; then
    echo "warning: npm could not install datapackage (see build/npm/install.log); its check is skipped" >&2
  fi
fi
