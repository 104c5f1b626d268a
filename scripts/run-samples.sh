#!/usr/bin/env bash
# The main job: installs what is missing, builds the reference host and the PNG, GIF, JPEG and
# WebP bundles (with everything else `cmake --install` installs, so that installing works
# next), and runs qelhost on every sample image of the project (samples/*.png, *.gif, *.jpg,
# *.webp), each
# decoded by the bundle qelhost picks for it. For each sample it
# writes, into out/samples/ (or $QEL_SAMPLES_OUT):
#   NAME.txt         what `qelhost info` reports: data check, rectangle, mask, outcome
#   NAME.png         frame 0 as the plug-in stored it (`qelhost frame`)
#   NAME.render.png  what a host window shows: the image fitted and centred into a 240 x 180
#                    window erased to a colour, so transparency shows (`qelhost render`)
# The window pictures (renders, filmstrip, animation strips) show what a person sees on an
# sRGB screen: qelhost is told a display gamma of 2.2. The .txt and frame files keep qelhost's
# default display gamma (2.2 / 1.45).
# The samples go through standard input in 4096-byte chunks once more, to show that a pipe
# decodes to the same frame. Then it renders the interlaced photo as a filmstrip of the
# progressive view (interlaced-photo.filmstrip.png: six snapshots of the window while the data
# arrive) and the progressive JPEG likewise (kodim02-progressive.jpg.filmstrip.png), plays the
# animated samples with `qelhost animate` (NAME.animation.png: one snapshot per frame shown),
# the bouncing-ball GIF (bouncing-ball.strip.png) and the WebP spinner
# (spinner.webp.strip.png), renders the WebP photo's progressive view
# (photo-lossy.webp.filmstrip.png), and copies the
# pictures the README shows into docs/images/ (or $QEL_IMAGES_OUT). A GIF, JPEG or WebP sample keeps its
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
cmake --build "$build" --target qel_installed -j "${QEL_JOBS:-$(nproc)}"

host="$build/bin/qelhost"
mkdir -p "$out"
failed=0
shopt -s nullglob
samples=("$root"/samples/*.png "$root"/samples/*.gif "$root"/samples/*.jpg "$root"/samples/*.webp)
if [ ${#samples[@]} -eq 0 ]; then
  echo "run-samples: no sample images in $root/samples" >&2
  exit 1
fi
# The window the README's renders share: a greenish grey, so that transparent parts show.
# What a person sees: an sRGB screen.
screen=(--display-gamma 2.2)
render_options=("${screen[@]}" --window 240x180 --flags scale,keep,hcenter,vcenter --background '#5F8F7F')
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
   "$host" render "${screen[@]}" --chunk 1024 --filmstrip "$out/$film.filmstrip.png" --snapshots 6 \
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
     "$host" animate "${screen[@]}" "$root/samples/$name.png" -o "$out/$name.animation.png" >"$out/$name.animation.txt"; then
    printf 'ok      %-24s %s\n' "$name" "$(sed -n 's/^frames shown: //p' "$out/$name.animation.txt") frames shown"
  else
    printf 'FAILED  %s animation\n' "$name"
    failed=1
  fi
done

# An animation played through the idle calls: one snapshot of the window per frame.
anim=bouncing-ball
if [ -f "$root/samples/$anim.gif" ] &&
   "$host" animate "${screen[@]}" "$root/samples/$anim.gif" -o "$out/$anim.strip.png" >/dev/null; then
  printf 'ok      %-24s strip of every frame\n' "$anim"
else
  printf 'FAILED  %s strip\n' "$anim"
  failed=1
fi

# The progressive view of a progressive JPEG: the same delivery; its first snapshots show the
# whole picture, blurry, refined in the later ones.
jpeg_film=kodim02-progressive.jpg
if [ -f "$root/samples/$jpeg_film" ] &&
   "$host" render "${screen[@]}" --chunk 1024 --window 256x171 --flags scale,keep --filmstrip "$out/$jpeg_film.filmstrip.png" --snapshots 6 \
     "$root/samples/$jpeg_film" -o "$out/$jpeg_film.final.png" >/dev/null; then
  printf 'ok      %-24s filmstrip of 6 snapshots\n' "$jpeg_film"
else
  printf 'FAILED  %s filmstrip\n' "$jpeg_film"
  failed=1
fi

# The animated WebP sample played the same way.
webp_anim=spinner.webp
if [ -f "$root/samples/$webp_anim" ] &&
   "$host" animate "${screen[@]}" "$root/samples/$webp_anim" -o "$out/$webp_anim.strip.png" >/dev/null; then
  printf 'ok      %-24s strip of every frame\n' "$webp_anim"
else
  printf 'FAILED  %s strip\n' "$webp_anim"
  failed=1
fi

# The progressive view of the WebP photo, 1024 bytes per call: its rows fill in from the top.
webp_film=photo-lossy.webp
if [ -f "$root/samples/$webp_film" ] &&
   "$host" render "${screen[@]}" --chunk 1024 --filmstrip "$out/$webp_film.filmstrip.png" --snapshots 6 \
     "$root/samples/$webp_film" -o "$out/$webp_film.final.png" >/dev/null; then
  printf 'ok      %-24s filmstrip of 6 snapshots\n' "$webp_film"
else
  printf 'FAILED  %s filmstrip\n' "$webp_film"
  failed=1
fi

# The viewer while a photo loads, 2 seconds into 120,000 bytes per second, in a virtual X
# server (when the viewer was built and xvfb-run is there): what its window shows, at its own
# display gamma, an sRGB screen's.
viewer="$build/bin/qelview"
if [ -x "$viewer" ] && command -v xvfb-run >/dev/null; then
  if xvfb-run -a "$viewer" --window 480x320 --rate 120000 --background '#5F8F7F' \
       --screenshot "$out/qelview-loading.png" --after 2000 "$root/samples/kodim23.png"; then
    printf 'ok      %-24s qelview 2 seconds into the load\n' kodim23
  else
    printf 'FAILED  qelview screenshot\n'
    failed=1
  fi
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
  if [ -f "$out/qelview-loading.png" ]; then cp "$out/qelview-loading.png" "$images/qelview-loading.png"; fi
  cp "$out/$webp_anim.strip.png" "$images/$webp_anim.strip.png"
  cp "$out/$webp_film.filmstrip.png" "$images/$webp_film.filmstrip.png"
  echo "run-samples: README pictures in $images"
fi
echo "run-samples: results in $out"
exit $failed
