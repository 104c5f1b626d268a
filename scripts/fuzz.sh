#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a while, printing how many
# inputs each ran and how many in all.
#   scripts/fuzz.sh [seconds per target] [target...]
# Seconds default to 60; the targets to all of them (host_decode can_handle copies
# data_sources gif_decode jpeg_decode webp_decode object_life). Each target runs as QEL_FUZZ_WORKERS parallel jobs (default: half the
# processors, at most 8), starting from its committed corpus and from what earlier runs in
# the same work folder found. Settings from the environment:
#   QEL_FUZZ_BUILD_DIR  the clang build (default build-fuzz/)
#   QEL_FUZZ_WORK_DIR   corpora, logs and findings (default <build>/fuzz-runs/)
#   QEL_FUZZ_WORKERS    parallel jobs per target
#   QEL_FUZZ_FORK=1     run the jobs in libFuzzer's fork mode and keep going after a finding
#   QEL_FUZZ_SKIP_BUILD=1  use the programs already built (for several runs side by side)
# Exits with 1 when any target found something; the inputs are in <work>/<target>/findings/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(host_decode can_handle copies data_sources gif_decode jpeg_decode webp_decode object_life); fi

build=${QEL_FUZZ_BUILD_DIR:-$root/build-fuzz}
work=${QEL_FUZZ_WORK_DIR:-$build/fuzz-runs}
cpus=$(nproc)
workers=${QEL_FUZZ_WORKERS:-$(((cpus + 1) / 2))}
if [ "$workers" -gt 8 ]; then workers=8; fi
if [ "$workers" -lt 1 ]; then workers=1; fi

if [ "${QEL_FUZZ_SKIP_BUILD:-0}" != 1 ]; then
  bash "$root/scripts/setup.sh"
  cmake -S "$root" --preset fuzz -B "$build" >/dev/null
  cmake --build "$build" -j "$cpus" --target QelPng QelGif QelJpeg QelWebP $(printf 'fuzz_%s ' "${targets[@]}")
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

total=0
found=0
summary=()
for target in "${targets[@]}"; do
  program=$build/fuzz/fuzz_$target
  dir=$work/$target
  mkdir -p "$dir/corpus" "$dir/findings" "$dir/logs"
  rm -f "$dir"/logs/*.log
  touch "$dir/logs/.start"
  options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=30 -rss_limit_mb=3072
           -artifact_prefix="$dir/findings/")
  case $target in
    host_decode) options+=(-max_len=32768 -dict="$root/fuzz/png.dict") ;;
    can_handle) options+=(-max_len=256) ;;
    gif_decode) options+=(-max_len=16384) ;;
    webp_decode) options+=(-max_len=16384) ;;
    jpeg_decode) options+=(-max_len=16384 -dict="$root/fuzz/jpeg.dict") ;;
    object_life) options+=(-max_len=32768 -dict="$root/fuzz/png.dict") ;;
  esac
  echo "fuzz: $target for ${seconds}s with $workers jobs"
  (
    cd "$dir/logs"
    if [ "${QEL_FUZZ_FORK:-0}" = 1 ]; then
      "$program" "${options[@]}" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        "$dir/corpus" "$root/fuzz/corpus/$target" >fork.log 2>&1 || true
    else
      "$program" "${options[@]}" -jobs="$workers" -workers="$workers" \
        "$dir/corpus" "$root/fuzz/corpus/$target" >/dev/null 2>&1 || true
    fi
  )
  if [ "${QEL_FUZZ_FORK:-0}" = 1 ]; then
    # Fork mode reports the inputs of all its jobs in its status lines: "#<runs>: cov: ...".
    runs=$(grep -Eo '^#[0-9]+' "$dir/logs/fork.log" | tail -n 1 | tr -d '#' || true)
  else
    runs=$(cat "$dir"/logs/fuzz-*.log 2>/dev/null | sed -n 's/^stat::number_of_executed_units: *//p' |
      awk '{ s += $1 } END { print s + 0 }')
  fi
  runs=${runs:-0}
  # Crashes, leaks, timeouts and running out of memory are findings; libFuzzer's slow-unit
  # files only say that an input took long, and are counted apart.
  findings=$(find "$dir/findings" -type f -newer "$dir/logs/.start" ! -name 'slow-unit-*' | wc -l)
  slow=$(find "$dir/findings" -type f -newer "$dir/logs/.start" -name 'slow-unit-*' | wc -l)
  total=$((total + runs))
  found=$((found + findings))
  summary+=("$(printf '%-14s %14d inputs  %3d findings  %3d slow inputs' "$target" "$runs" "$findings" "$slow")")
done

echo
echo "fuzz: inputs run per target"
printf '  %s\n' "${summary[@]}"
printf '  %-14s %14d inputs  %3d findings\n' total "$total" "$found"
if [ "$found" -gt 0 ]; then
  echo "fuzz: findings are in $work/<target>/findings/"
  exit 1
fi
