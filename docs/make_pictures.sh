#!/usr/bin/env bash
# Makes the README's pictures with the program's own export: a short stereo signal written by
# sox (a 250 Hz tone modulated at 1 kHz, and a 700 Hz tone fading in), its time page and
# its spectrum page as PNG in docs/, a tone under a chirp as the spectrogram page, and the
# short signal's info page on standard output. Usage: docs/make_pictures.sh [SCOPELET]  (default build/scopelet)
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
# Two seconds of a 1 kHz tone under a chirp from 200 Hz to 3.8 kHz.
sox -n -r 8000 -b 16 -c 1 "$signal.tone.wav" synth 2 sine 1000 vol 0.3
sox -n -r 8000 -b 16 -c 1 "$signal.chirp.wav" synth 2 sine 200-3800 vol 0.3
sox -m "$signal.tone.wav" "$signal.chirp.wav" "$signal.both.wav"
"$bin" --export spectrogram --fft 256 --out docs/spectrogram.png "$signal.both.wav"
"$bin" --info "$signal" | sed "s|^$signal\$|tones.wav|"
