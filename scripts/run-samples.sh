#!/usr/bin/env bash
# The main job: installs what is missing, builds the reference host and the PNG, GIF and JPEG
# bundles, and runs qelhost on every sample image of the project (samples/*.png, *.gif, *.jpg), each
# decoded by the bundle qelhost picks for it. For each sample it
# writes, into out/samples/ (or $QEL_SAMPLES_OUT):
#   NAME.txt         what `qelhost info` reports: data check, rectangle, mask, outcome
#   NAME.png         frame 0 as the plug-in stored it (`qelhost frame`)
#   NAME.render.png  what a host window shows: the image fitted and centred into a 240 x 180
#                    window erased to a colour, so transparency shows (`qelhost render`)
# The samples go through standard input in 4096-byte chunks once more, to show that a pipe
# decodes to the same frame. Then it renders the interlaced photo as a filmstrip of the
# progressive view (interlaced-photo.filmstrip.png: six snapshots of the window while the data
# arrive) and the progressive JPEG likewise (kodim02-progressive.jpg.filmstrip.png), plays the animated samples with `qelhost animate` (NAME.animation.png: one snapshot
# per frame shown) and the bouncing-ball GIF (bouncing-ball.strip.png), and copies the
# pictures the README shows into docs/images/ (or $QEL_IMAGES_OUT). A GIF or JPEG sample keeps its
# extension in its results' names (bouncing-ball.gif.txt), beside those of the PNG of the
# same name.
# Exits non-zero when any step fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"

build=${QEL_BUILD_DIR:-$root/build}
out=${QEL_SAMPLES_OUT:-$root/out/samples}
images=${QEL_IMAGES_OUT:-$root/docs/images}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target qelhost QelPng QelGif QelJpeg -j "$(nproc)"

host="$build/bin/qelhost"
mkdir -p "$out"
failed=0
shopt -s nullglob
samples=("$root"/samples/*.png "$root"/samples/*.gif "$root"/samples/*.jpg)
if [ ${#samples[@]} -eq 0 ]; then
  echo "run-samples: no sample images in $root/samples" >&2
  exit 1
fi
# The window the README's renders share: a greenish grey, so that transparent parts show.
render_options=(--window 240x180 --flags scale,keep,hcenter,vcenter --background '#5F8F7F')
for sample in "${samples[@]}"; do
  name=$(basename "$sample")
  name=${name%.png}
  if "$host" info "$sample" >"$out/$name.txt" &&
     "$host" frame "$sample" -o "$out/$name.png" &&
     "$host" frame --chunk 4096 - -o "$out/$name.pipe.png" <"$sample" &&
     cmp -s "$out/$name.png" "$out/$name.pipe.png" &&
     "$host" render "${render_options[@]}" "$sample" -o "$out/$name.render.png" >/dev/null; then
    rm -f "$out/$name.pipe.png"
    printf 'ok      %-32s %s, mask %s, %s\n' "$name" \
      "$(sed -n 's/^rectangle: .*(\(.*\))$/\1/p' "$out/$name.txt")" \
      "$(sed -n 's/^mask: //p' "$out/$name.txt")" \
      "$(sed -n 's/^bundle: \([^ ]*\).*/\1/p' "$out/$name.txt")"
  else
    printf 'FAILED  %s\n' "$name"
    failed=1
  fi
done

# The progressive view of an interlaced file: the data arrive 1024 bytes per call, and the
# host draws the object each time some have come.
film=interlaced-photo
if [ -f "$root/samples/$film.png" ] &&
   "$host" render --chunk 1024 --filmstrip "$out/$film.filmstrip.png" --snapshots 6 \
     "$root/samples/$film.png" -o "$out/$film.final.png" >/dev/null; then
  printf 'ok      %-24s filmstrip of 6 snapshots\n' "$film"
else
  printf 'FAILED  %s filmstrip\n' "$film"
  failed=1
fi

# The animated samples played: one snapshot of the window per frame shown, one pass
# (NAME.animation.png, and what qelhost animate printed in NAME.animation.txt).
animations=(bouncing-ball spinner)
for name in "${animations[@]}"; do
  if [ -f "$root/samples/$name.png" ] &&
     "$host" animate "$root/samples/$name.png" -o "$out/$name.animation.png" >"$out/$name.animation.txt"; then
    printf 'ok      %-24s %s\n' "$name" "$(sed -n 's/^frames shown: //p' "$out/$name.animation.txt") frames shown"
  else
    printf 'FAILED  %s animation\n' "$name"
    failed=1
  fi
done

# An animation played through the idle calls: one snapshot of the window per frame.
anim=bouncing-ball
if [ -f "$root/samples/$anim.gif" ] &&
   "$host" animate "$root/samples/$anim.gif" -o "$out/$anim.strip.png" >/dev/null; then
  printf 'ok      %-24s strip of every frame\n' "$anim"
else
  printf 'FAILED  %s strip\n' "$anim"
  failed=1
fi

# The progressive view of a progressive JPEG: the same delivery; its first snapshots show the
# whole picture, blurry, refined in the later ones.
jpeg_film=kodim02-progressive.jpg
if [ -f "$root/samples/$jpeg_film" ] &&
   "$host" render --chunk 1024 --window 256x171 --flags scale,keep --filmstrip "$out/$jpeg_film.filmstrip.png" --snapshots 6 \
     "$root/samples/$jpeg_film" -o "$out/$jpeg_film.final.png" >/dev/null; then
  printf 'ok      %-24s filmstrip of 6 snapshots\n' "$jpeg_film"
else
  printf 'FAILED  %s filmstrip\n' "$jpeg_film"
  failed=1
fi

# The pictures the README shows.
if [ $failed -eq 0 ]; then
  mkdir -p "$images"
  for name in transparency address-book-icon kodim23; do
    cp "$out/$name.render.png" "$images/$name.render.png"
  done
  cp "$out/$film.filmstrip.png" "$images/$film.filmstrip.png"
  cp "$out/$jpeg_film.filmstrip.png" "$images/$jpeg_film.filmstrip.png"
  cp "$out/kodim07-baseline.jpg.render.png" "$images/kodim07-baseline.jpg.render.png"
  for name in "${animations[@]}"; do cp "$out/$name.animation.png" "$images/$name.animation.png"; done
  cp "$out/$anim.strip.png" "$images/$anim.strip.png"
  echo "run-samples: README pictures in $images"
fi
echo "run-samples: results in $out"
exit $failed
