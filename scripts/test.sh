#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh             the normal build, in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build, in build-asan/
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"

mode=normal
if [ "${1:-}" = "--sanitize" ]; then mode=sanitize; fi

jobs=$(nproc)
if [ "$mode" = sanitize ]; then
  build=${QEL_BUILD_DIR:-$root/build-asan}
  cmake -S "$root" --preset asan -B "$build"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
else
  build=${QEL_BUILD_DIR:-$root/build}
  cmake -S "$root" --preset release -B "$build"
fi
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900
