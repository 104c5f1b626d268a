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
# The environment of the test preset (the sanitizers' options), read from CMakePresets.json,
# so that the tests of any build folder run with it.
while IFS= read -r setting; do
  [ -n "$setting" ] && export "$setting"
done < <(python3 -c '
import json, sys
presets = json.load(open("CMakePresets.json"))["testPresets"]
for p in presets:
    if p["name"] == sys.argv[1]:
        for k, v in p.get("environment", {}).items(): print(f"{k}={v}")
' "$preset")
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900
