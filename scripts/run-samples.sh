#!/usr/bin/env bash
# The main job: installs what is missing, builds the reference host and the PNG bundle, and
# runs qelhost on every sample image of the project (samples/*.png). For each sample it
# writes, into out/samples/ (or $QEL_SAMPLES_OUT):
#   NAME.txt   what `qelhost info` reports: data check, rectangle, mask, outcome
#   NAME.png   frame 0 as the plug-in stored it (`qelhost frame`)
# The samples go through standard input in 4096-byte chunks once more, to show that a pipe
# decodes to the same frame. Exits non-zero when any sample fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"

build=${QEL_BUILD_DIR:-$root/build}
out=${QEL_SAMPLES_OUT:-$root/out/samples}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target qelhost QelPng -j "$(nproc)"

host="$build/bin/qelhost"
mkdir -p "$out"
failed=0
shopt -s nullglob
samples=("$root"/samples/*.png)
if [ ${#samples[@]} -eq 0 ]; then
  echo "run-samples: no sample images in $root/samples" >&2
  exit 1
fi
for sample in "${samples[@]}"; do
  name=$(basename "$sample" .png)
  if "$host" info "$sample" >"$out/$name.txt" &&
     "$host" frame "$sample" -o "$out/$name.png" &&
     "$host" frame --chunk 4096 - -o "$out/$name.pipe.png" <"$sample" &&
     cmp -s "$out/$name.png" "$out/$name.pipe.png"; then
    rm -f "$out/$name.pipe.png"
    printf 'ok      %-24s %s, mask %s\n' "$name" \
      "$(sed -n 's/^rectangle: .*(\(.*\))$/\1/p' "$out/$name.txt")" \
      "$(sed -n 's/^mask: //p' "$out/$name.txt")"
  else
    printf 'FAILED  %s\n' "$name"
    failed=1
  fi
done
echo "run-samples: results in $out"
exit $failed
