#!/usr/bin/env bash
# A newcomer's first run, by hand (not part of ./test.sh; needs root and the
# Debian mirror): installs the package with apt into a clean Debian 12 system
# (a debootstrap chroot, kept in the given folder for the next run), then, as an
# ordinary user, starts keltcontrol under Xvfb, clicks Connect and Loop, opens
# the results, and shows what landed in the user's documents folder. Screenshots
# go to <chroot>/tmp/kelt-*.xwd.
#   scripts/try-package-in-debian.sh <package.deb> [chroot folder (/tmp/kelt-bookworm)]
set -euo pipefail
deb=$(readlink -f "${1:?usage: $0 <package.deb> [chroot folder]}")
root=${2:-/tmp/kelt-bookworm}
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}

command -v debootstrap >/dev/null || apt-get install -y -qq --no-install-recommends debootstrap
if [[ ! -x "$root/usr/bin/apt-get" ]]; then
  debootstrap --variant=minbase bookworm "$root" "$mirror"
fi
mounted=()
# (the X server may still be letting go of /dev for a moment)
cleanup() { for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" || { sleep 2; umount "${mounted[i]}"; } || true; done; }
trap cleanup EXIT
for m in proc dev dev/pts sys; do
  mountpoint -q "$root/$m" && continue
  case $m in
    proc) mount -t proc proc "$root/proc" ;;
    sys) mount -t sysfs sys "$root/sys" ;;
    *) mount --bind "/$m" "$root/$m" ;;
  esac
  mounted+=("$root/$m")
done

cp "$deb" "$root/tmp/"
chroot "$root" /bin/bash -c "apt-get update -qq &&
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./tmp/$(basename "$deb") &&
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb xauth xdotool x11-apps &&
  (id engineer >/dev/null 2>&1 || useradd -m -s /bin/bash engineer) &&
  rm -rf /home/engineer/Documents /home/engineer/.config"

cat > "$root/tmp/newcomer.sh" <<'EOF'
#!/bin/bash
# As the user: start keltcontrol, Connect, Loop, open the results, close.
set -u
cd ~
keltcontrol > /tmp/kelt-out.log 2>&1 &
pid=$!
w=
for _ in $(seq 50); do w=$(xdotool search --name '^KeltControl' 2>/dev/null | head -n 1); [[ -n "$w" ]] && break; sleep 0.2; done
[[ -n "$w" ]] || { echo "no KeltControl window"; cat /tmp/kelt-out.log; exit 1; }
echo "window title: $(xdotool getwindowname "$w")"
sleep 1
xdotool mousemove --window "$w" 51 28 click 1; sleep 1    # Connect
xdotool mousemove --window "$w" 48 129 click 1; sleep 2   # Loop
xwd -root -silent > /tmp/kelt-sweep.xwd
xdotool mousemove --window "$w" 236 36 click 1; sleep 2   # the notepad: view the results
xwd -root -silent > /tmp/kelt-view.xwd
kill "$pid"; wait "$pid" 2>/dev/null
echo "--- the user's registrations (none expected)"; grep -c CLSID ~/.config/kelt-registry/HKEY_CURRENT_USER.ini || true
echo "--- the documents folder"; find ~/Documents -type f -print -exec cat {} \;
EOF
chmod 755 "$root/tmp/newcomer.sh"
chroot "$root" su - engineer -c 'xvfb-run -a -s "-screen 0 1024x768x24" /tmp/newcomer.sh'
