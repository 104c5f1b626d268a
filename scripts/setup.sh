#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the tools need.
# Only what is missing is installed, so a machine that has everything is left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3
  libpng-dev zlib1g-dev libisal-dev libplist-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  imagemagick graphicsmagick
  libgif-dev gifsicle
  libwebp-dev webp
  libjpeg62-turbo-dev libjpeg-turbo-progs libturbojpeg0-dev
  libspng-dev libstb-dev liblodepng-dev libpixman-1-dev
  valgrind
  apngasm apngdis
  libsdl2-dev libsdl2-ttf-dev libfontconfig-dev libx11-dev fonts-dejavu-core xvfb x11-apps xdotool
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
