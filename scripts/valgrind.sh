#!/usr/bin/env bash
# Valgrind memcheck over the end-to-end corpus paths: qelhost decoding every sample and corpus
# image as a host does, and the in-process tests that decode the PngSuite (valid and damaged
# files), the corpus photo and the hostile files through the bundle, also with every
# allocation refused in turn and on 16 threads at once.
# Any memcheck error, or a block definitely or indirectly lost, fails the run. Builds in
# build-valgrind/ (or $QEL_BUILD_DIR), without sanitizers.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"

build=${QEL_BUILD_DIR:-$root/build-valgrind}
cmake -S "$root" --preset valgrind -B "$build"
cmake --build "$build" -j "$(nproc)" --target QelPng qelhost png_conformance_test reliability_fault_test \
  reliability_delivery_test reliability_hostile_test reliability_load_test

memcheck=(valgrind --tool=memcheck --error-exitcode=1 --leak-check=full
  --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect --quiet)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
run() {
  echo "valgrind: $*"
  if ! "${memcheck[@]}" "$@" >"$out/last.log" 2>&1; then
    cat "$out/last.log" >&2
    echo "valgrind: FAILED: $*" >&2
    status=1
  fi
}

for image in "$root"/samples/*.png "$root"/tests/data/corpus/*.png; do
  case "$image" in
    "$root"/tests/data/corpus/*) [ -e "$root/samples/$(basename "$image")" ] && continue ;;
  esac
  run "$build/bin/qelhost" frame "$image" -o "$out/frame.png"
done
run "$build/tests/formats/png/png_conformance_test" --gtest_brief=1
run "$build/tests/reliability/reliability_fault_test" --gtest_brief=1
run "$build/tests/reliability/reliability_delivery_test" --gtest_brief=1 --gtest_filter='PieceSizes.*'
run "$build/tests/reliability/reliability_hostile_test" --gtest_brief=1
run "$build/tests/reliability/reliability_load_test" --gtest_brief=1

if [ "$status" -eq 0 ]; then echo "valgrind: no error, nothing lost"; fi
exit "$status"
