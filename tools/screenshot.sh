#!/usr/bin/env bash
# Starts the window program on a virtual screen (Xvfb) and saves a picture of that screen as PNG.
# With --about it first makes the program the active application, as a user switching to it
# would, so that the about box stands over the main window. A bare Xvfb has no window manager to
# hand out the focus, so xdotool does it.
# Usage: tools/screenshot.sh [--about] [PROGRAM] [OUTPUT.png] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
about=0
if [ "${1:-}" = "--about" ]; then
    about=1
    shift
fi
program=${1:-build/tessarin}
output=${2:-/tmp/tessarin-$([ $about -eq 1 ] && echo about || echo window).png}
wait_seconds=${3:-3}

screen_dir=$(mktemp -d)
number=$((200 + $$ % 500))
while [ -e "/tmp/.X11-unix/X$number" ]; do number=$((number + 1)); done

Xvfb ":$number" -screen 0 800x600x24 -fbdir "$screen_dir" -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$screen_dir"
}
trap cleanup EXIT

for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$number" ] && break
    sleep 0.1
done
export DISPLAY=":$number"

QT_QPA_PLATFORM=xcb "$program" &
app_pid=$!
if [ $about -eq 1 ]; then
    main_window=$(timeout 20 xdotool search --sync --onlyvisible \
        --name '^Convert Columnar ASCII to Delimited$' | head -n 1)
    xdotool windowfocus --sync "$main_window"
    timeout 20 xdotool search --sync --onlyvisible --name '^Tessarin$' >/dev/null
fi
sleep "$wait_seconds"
python3 tools/xwd_to_png.py "$screen_dir/Xvfb_screen0" "$output"
echo "$output"
