#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
#   scripts/test.sh              Release build in build/
#   scripts/test.sh --sanitize   address + undefined-behaviour sanitizers, in build-asan/
#   scripts/test.sh --tsan       the tests of threaded code (CTest label "threads") under the
#                                thread sanitizer, in build-tsan/; only their programs are built
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=build
flags=(-DCMAKE_BUILD_TYPE=Release)
targets=()
select=()
case "${1:-}" in
  --sanitize)
    build=build-asan
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZY_SANITIZE=ON)
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"
    ;;
  --tsan)
    build=build-tsan
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZY_TSAN=ON)
    targets=(--target test_os test_lib test_dsp test_files test_draw test_chart test_app)
    select=(-L threads)
    export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp"
    ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--sanitize|--tsan]" >&2; exit 2 ;;
esac

cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "${select[@]}"
