#!/usr/bin/env bash
# Makes the README's pictures with the program's own export: a short stereo signal written by
# sox (a 250 Hz tone modulated at 1 kHz, and a 700 Hz tone fading in), its time page and
# its spectrum page as PNG in docs/, and its info page on standard output. Usage: docs/make_pictures.sh [SCOPELET]  (default build/scopelet)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/scopelet}
signal=$(mktemp -d)/tones.wav
trap 'rm -rf "$(dirname "$signal")"' EXIT
sox -n -r 8000 -b 16 -c 1 "$signal.l.wav" synth 0.025 sine 250 synth sine amod 1000 0 vol 0.8
sox -n -r 8000 -b 16 -c 1 "$signal.r.wav" synth 0.025 sine 700 fade t 0.02 vol 0.5
sox -M "$signal.l.wav" "$signal.r.wav" "$signal"
"$bin" --export time --out docs/time.png "$signal"
"$bin" --export spectrum --window Hann --out docs/spectrum.png "$signal"
"$bin" --info "$signal" | sed "s|^$signal\$|tones.wav|"
