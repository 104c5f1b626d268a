#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, through the presets of
# CMakePresets.json (which hold the build types and the sanitizers' settings).
#   scripts/test.sh             the normal build, in build/ (preset release)
#   scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build, in build-asan/ (preset asan)
# QEL_BUILD_DIR picks another build folder; QEL_JOBS the parallel jobs (default: the processors).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"

preset=release
build=${QEL_BUILD_DIR:-$root/build}
if [ "${1:-}" = "--sanitize" ]; then
  preset=asan
  build=${QEL_BUILD_DIR:-$root/build-asan}
fi
jobs=${QEL_JOBS:-$(nproc)}

cd "$root"
cmake --preset "$preset" -B "$build"
cmake --build "$build" -j "$jobs"
# The test preset brings the sanitizers' options; --test-dir points it at the build folder used.
ctest --preset "$preset" --test-dir "$build" -j "$jobs"
