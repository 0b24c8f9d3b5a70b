#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the fuzz targets and the relay need,
# the Korean fonts that the windows' pictures show, Qt's own Korean texts (its standard
# buttons), and a private X server with xdotool for the end-to-end tests that press a real
# program's buttons.
# Does nothing when they are all there already.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n zlib1g-dev libminizip-dev
  libgtest-dev libgmock-dev unzip
  fonts-noto-cjk
  qt6-qpa-plugins xvfb xdotool
  clang libclang-rt-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install as root: ${missing[*]}" >&2; exit 1; }
  sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends "${missing[@]}"
