#!/usr/bin/env bash
# Installs what is missing, builds (Release) and opens the viewer on the given file, or on a
# sample that the build generates.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
# Without a FILE: the two-tone sample that the build writes.
(($#)) || set -- build/sample/two-tone.wav
exec build/scopelet "$@"
