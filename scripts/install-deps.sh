#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; skips what is present.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev libgl-dev qt6-translations-l10n
  libsqlite3-dev sqlite3
  libgd-dev libfreetype-dev fonts-dejavu-core
  libminizip-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libeigen3-dev
  socat xvfb xauth libx11-dev
  xdotool
  # bench/held_file_user_runs.sh: the other program on the database, the messages' text
  python3 tesseract-ocr
  unzip libxml2-utils gdal-bin imagemagick
)
# The sanitizer build of test.sh and the fuzz build (scripts/fuzz.sh) need clang and its
# sanitizer and libFuzzer runtimes (clang brings the libstdc++ headers it builds with).
if [ "${1:-}" = "--clang" ]; then
  pkgs+=(clang libclang-rt-dev)
fi
missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
