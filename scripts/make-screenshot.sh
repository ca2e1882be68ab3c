#!/usr/bin/env bash
# Makes docs/screenshot.png with the window's own snapshot (the button S) of the sample pass,
# on a virtual display. Needs Xvfb and xdotool (Debian packages xvfb, xdotool) and a built
# build/app/veltara-decoder; Liberation Sans (fonts-liberation2) gives the intended widths.
set -euo pipefail
cd "$(dirname "$0")/.."
display=:97
work=$(mktemp -d)
passes=/tmp/passes
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() {
    [[ -n ${window:-} ]] && kill "$window" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    rm -rf "$work" "$passes/pass-sample.kss"
}
trap cleanup EXIT
export DISPLAY=$display

# A copy of the program beside its own conf.ini, so that the picture lands in $work; the
# sample under a short path, which the status line shows.
cp build/app/veltara-decoder "$work/"
printf 'IMAGE_PATH = .\nSCREENSHOT = yes\n' >"$work/conf.ini"
mkdir -p "$passes"
cp samples/pass-sample.kss "$passes/"
"$work/veltara-decoder" "$passes/pass-sample.kss" >/dev/null 2>&1 &
window=$!
id=$(xdotool search --sync --onlyvisible --name "VeltaraSat-1 Telemetry Decoder" | head -n1)
sleep 1  # the load of 200 records and the first paint
# S lies at the left of the bottom bar: client (8, 584), size 33 x 21, below the menu bar.
menu=$(($(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: [0-9]*x//p') - 613))
# One click: a second one would picture the first one's message in the status line.
xdotool mousemove --window "$id" 24 $((menu + 594)) click 1
for _ in $(seq 50); do
    [[ -f $work/veltara_pass-sample.png ]] && break
    sleep 0.2
done
cp "$work/veltara_pass-sample.png" docs/screenshot.png
echo "docs/screenshot.png: $(stat -c %s docs/screenshot.png) bytes"
