#!/usr/bin/env bash
# Renders the PNG sizes of the icon from desktop/icons/tessalin.svg (the one
# drawing; the PNGs are committed so that the build needs no SVG renderer).
# Run after changing the SVG. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../desktop/icons"
for size in 16 24 32 48 64 128 256; do
  mkdir -p "${size}x${size}"
  rsvg-convert -w "$size" -h "$size" tessalin.svg -o "${size}x${size}/tessalin.png"
done
