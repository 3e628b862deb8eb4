#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, skipping those already there.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-base-private-dev libgl-dev
    libjpeg62-turbo-dev
    libacl1-dev libattr1-dev
    libgtest-dev
    fonts-dejavu-core
    xvfb xauth xdotool
    util-linux gawk
    python3 python3-pandas icu-devtools
    time
    clang libclang-rt-dev clang-format
    dpkg-dev file lintian man-db groff-base bash-completion desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
