#!/usr/bin/env bash
# Installs what building needs, builds, and starts the window program. Without a display to open
# the window on it says so at once, before installing or building anything.
set -euo pipefail
cd "$(dirname "$0")/.."
# QT_QPA_PLATFORM names another way to show the window (offscreen, vnc), which needs none.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "tools/run.sh: no display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
    echo "The command line needs none: tools/deps.sh && tools/build.sh, then build/tessarin-convert --help" >&2
    exit 1
fi
tools/deps.sh
tools/build.sh
exec build/tessarin
