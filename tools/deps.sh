#!/usr/bin/env bash
# Installs the Debian packages that are missing: those building the programs and their packages
# needs, or with --test those the tests, the checks and the pictures need as well.
#   tools/deps.sh           (what tools/run.sh and tools/package.sh need)
#   tools/deps.sh --test    (what tools/test.sh needs)
set -euo pipefail

build=(
    cmake g++ make pkg-config
    qt6-base-dev libgl-dev
    libjpeg62-turbo-dev
    libacl1-dev libattr1-dev
    # The Python module: pybind11 over the system's Python, which needs pandas at run time.
    pybind11-dev python3-dev python3-pandas
    # cpack's Debian packages: dpkg-shlibdeps finds their dependencies, file their programs.
    dpkg-dev file
)
test=(
    qt6-base-private-dev
    libgtest-dev
    fonts-dejavu-core
    # The pictures: a window manager draws the title bars, xwininfo finds the frames.
    xvfb xauth xdotool openbox x11-utils
    util-linux gawk
    python3 icu-devtools
    # A fixed-length file written by a COBOL program, for the record-length tests.
    gnucobol3
    # The recipes for splitting a conversion: Dask on a local cluster, GNU parallel.
    python3-dask python3-distributed parallel
    time
    clang libclang-rt-dev clang-format
    lintian man-db groff-base bash-completion desktop-file-utils appstream
)

packages=("${build[@]}")
case "${1:-}" in
    "") ;;
    --test) packages+=("${test[@]}") ;;
    *)
        echo "Usage: tools/deps.sh [--test]" >&2
        exit 2
        ;;
esac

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
