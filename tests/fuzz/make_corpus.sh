#!/bin/sh
# Writes the fuzz seeds into corpus/: small synthetic captures from veltara-gen-capture, a
# few damaged copies of them (a shared FEND, a cut-off end, junk in front) and binary stamps.
#   tests/fuzz/make_corpus.sh build-bench/bench/veltara-gen-capture
set -eu
gen=${1:?usage: make_corpus.sh PATH/TO/veltara-gen-capture}
dir=$(dirname "$0")/corpus
mkdir -p "$dir"
"$gen" --frames 1 --seed 1 --others 0 -o "$dir/one-frame.kss"
"$gen" --frames 2 --seed 2 --others 1 -o "$dir/with-others-2.kss"
"$gen" --frames 3 --seed 3 --others 1 -o "$dir/with-others-3.kss"
"$gen" --frames 4 --seed 4 --others 2 -o "$dir/four-frames.kss"
# Every frame shares its closing FEND with the next one's opening FEND.
perl -0777 -pe 's/\xc0\xc0/\xc0/g' "$dir/with-others-2.kss" >"$dir/shared-fend.kss"
# The last telemetry frame is cut off by the end of the file.
head -c 400 "$dir/with-others-3.kss" >"$dir/cut-off.kss"
# Junk before the first FEND and a stray escape before a FEND (FESC FEND) in the first frame.
{ printf 'junk\333'; head -c 100 "$dir/one-frame.kss"; printf '\333\300'; cat "$dir/one-frame.kss"; } \
    >"$dir/junk-and-bad-escape.kss"
# A frame kept without the stray FESC before its FEND, a frame that then opens with TFEND, and
# an invalid escape (FESC 'A').
{ cat "$dir/one-frame.kss"; printf '\300\000\206\333\300\334\001\300\300\000\333A\300'; } \
    >"$dir/escape-at-end.kss"
# Binary time stamps (8 bytes, milliseconds since 1970): 1 ms, then one whose bytes spell
# "UTC" (00 00 01 8E 55 54 43 00), before the telemetry frame of one-frame.kss.
{ printf '\300\011\000\000\000\000\000\000\000\001\300'
  printf '\300\011\000\000\001\216UTC\000\300'
  perl -0777 -pe 's/^\xc0\x09[^\xc0]*\xc0//' "$dir/one-frame.kss"; } >"$dir/binary-stamps.kss"
# The same pass as a SatNOGS DB export: two frames of the sample's, a bad line between them.
sample=$(dirname "$0")/../../samples/pass-sample-export.csv
{ head -n 1 "$sample"; printf '2026-03-16 08:09:35|86A\r\n'; sed -n 2p "$sample"; } \
    >"$dir/satnogs-export.csv"
# Seeds of fuzz_export: lines of the sample export with what downloads and editors add.
exports=$(dirname "$0")/corpus-export
mkdir -p "$exports"
head -n 3 "$sample" >"$exports/three-lines.csv"
{ printf 'timestamp|frame\r\n'; head -n 3 "$sample"; } >"$exports/header-line.csv"
{ printf '\357\273\277'; head -n 2 "$sample" | sed 's/^/  /'; } >"$exports/bom-and-spaces.csv"
{ head -n 2 "$sample"; sed -n 3p "$sample" | head -c 60; } >"$exports/cut-mid-line.csv"
{ head -n 1 "$sample"
  printf '2026-03-16 08:09:35|86A\r\n2026-02-30 00:00:00|00\r\nno separator\r\n\r\n'
  printf '2026-03-16 08:09:36|\r\n'; sed -n 2p "$sample"; } >"$exports/bad-lines.csv"
printf '\300\000\206\242\100\300' >"$exports/kiss-first.kss"
