#!/usr/bin/env bash
# Builds the Debian package in build/ (Release) and prints its path; install it with
#   sudo apt install ./build/scopelet_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target package >/dev/null
ls -t build/scopelet_*.deb | head -1
