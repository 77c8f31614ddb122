#!/usr/bin/env bash
# Renders the PNG icons from keltcontrol.svg (needs librsvg2-bin); run after
# changing the drawing and commit the results.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" keltcontrol.svg -o "keltcontrol-$size.png"
done
