#!/usr/bin/env bash
# ThreadSanitizer run: builds the tests with -fsanitize=thread (in build-tsan/, or
# $QEL_BUILD_DIR) and runs the threaded load test (64 images on 16 threads through the bundle)
# and the platform's tests. Any race report fails the run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"

build=${QEL_BUILD_DIR:-$root/build-tsan}
cmake -S "$root" --preset tsan -B "$build"
programs=(
  tests/reliability/reliability_load_test
  tests/platform_base/platform_memory_test
  tests/platform_base/platform_time_test
  tests/platform_base/platform_display_gamma_test
  tests/platform_base/platform_cf_test
  tests/platform_base/platform_bundle_test
  tests/platform_quickdraw/platform_quickdraw_test
)
targets=()
for program in "${programs[@]}"; do targets+=("$(basename "$program")"); done
cmake --build "$build" -j "$(nproc)" --target QelPng "${targets[@]}"

# A report ends the program with status 66; second_deadlock_stack shows both sides of a lock
# inversion.
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:history_size=4"
status=0
for program in "${programs[@]}"; do
  echo "tsan: $program"
  if ! "$build/$program" --gtest_brief=1; then
    echo "tsan: $program FAILED" >&2
    status=1
  fi
done
if [ "$status" -eq 0 ]; then echo "tsan: no race reported"; fi
exit "$status"
