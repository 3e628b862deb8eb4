#!/usr/bin/env bash
# Starts the window program on a virtual screen (Xvfb) and saves a picture of that screen as PNG.
# With --about it first makes the program the active application, as a user switching to it
# would, so that the about box stands over the main window. A bare Xvfb has no window manager to
# hand out the focus, so xdotool does it. With --preview the program is started from a copy
# whose settings name examples/sample.txt and examples/fields.txt, the about box is closed with
# Enter and F5 opens the preview over the main window.
# Usage: tools/screenshot.sh [--about | --preview] [PROGRAM] [OUTPUT.png] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
about=0
preview=0
kind=window
if [ "${1:-}" = "--about" ]; then
    about=1
    kind=about
    shift
elif [ "${1:-}" = "--preview" ]; then
    preview=1
    kind=preview
    shift
fi
program=${1:-build/tessarin}
output=${2:-/tmp/tessarin-$kind.png}
wait_seconds=${3:-3}
screen_size=800x600
[ $preview -eq 1 ] && screen_size=1280x600

screen_dir=$(mktemp -d)
number=$((200 + $$ % 500))
while [ -e "/tmp/.X11-unix/X$number" ]; do number=$((number + 1)); done

Xvfb ":$number" -screen 0 "${screen_size}x24" -fbdir "$screen_dir" -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$screen_dir" "${copy_dir:-}"
}
trap cleanup EXIT

for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$number" ] && break
    sleep 0.1
done
export DISPLAY=":$number"

copy_dir=""
if [ $preview -eq 1 ]; then
    # The window reads its settings beside itself: a copy reads these, and the build's own
    # settings stay as they are.
    copy_dir=$(mktemp -d)
    cp "$program" "$copy_dir/tessarin"
    program=$copy_dir/tessarin
    {
        printf 'Input=%s\r\n' "$(pwd)/examples/sample.txt"
        tr -d '\r' <examples/fields.txt | sed 's/^/FieldDef=/; s/$/\r/'
    } >"$copy_dir/settings.txt"
fi

QT_QPA_PLATFORM=xcb "$program" &
app_pid=$!
if [ $preview -eq 1 ]; then
    main_window=$(timeout 20 xdotool search --sync --onlyvisible \
        --name '^Convert Columnar ASCII to Delimited$' | head -n 1)
    xdotool windowfocus --sync "$main_window"
    about_box=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tessarin$' | head -n 1)
    sleep 0.5
    xdotool windowfocus --sync "$about_box" key Return
    sleep 0.5
    xdotool windowfocus --sync "$main_window" key F5
    timeout 20 xdotool search --sync --onlyvisible --name '^Preview of the fields$' >/dev/null
elif [ $about -eq 1 ]; then
    main_window=$(timeout 20 xdotool search --sync --onlyvisible \
        --name '^Convert Columnar ASCII to Delimited$' | head -n 1)
    xdotool windowfocus --sync "$main_window"
    timeout 20 xdotool search --sync --onlyvisible --name '^Tessarin$' >/dev/null
fi
sleep "$wait_seconds"
python3 tools/xwd_to_png.py "$screen_dir/Xvfb_screen0" "$output"
echo "$output"
