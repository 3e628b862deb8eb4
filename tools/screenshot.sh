#!/usr/bin/env bash
# Starts the window program on a virtual screen (Xvfb) and saves a picture of that screen as PNG.
# With --about it first makes the program the active application, as a user switching to it
# would, so that the about box stands over the main window. A bare Xvfb has no window manager to
# hand out the focus, so xdotool does it. With --preview the program is started from a copy
# whose settings name examples/sample.txt and examples/fields.txt, the about box is closed with
# Enter and F5 opens the preview over the main window.
# With --choices a window manager (openbox) frames the windows, the copy's settings name
# examples/people-utf8.txt read as UTF-8 in characters, standard CSV is chosen in the preview, and
# the main window and the preview are saved apart, each cropped to its frame with its title bar,
# without the pointer: OUTPUT.png and PREVIEW.png.
# Usage: tools/screenshot.sh [--about | --preview] [PROGRAM] [OUTPUT.png] [SECONDS]
#        tools/screenshot.sh --choices [PROGRAM] [OUTPUT.png] [PREVIEW.png]
set -euo pipefail
cd "$(dirname "$0")/.."
about=0
preview=0
choices=0
kind=window
if [ "${1:-}" = "--about" ]; then
    about=1
    kind=about
    shift
elif [ "${1:-}" = "--preview" ]; then
    preview=1
    kind=preview
    shift
elif [ "${1:-}" = "--choices" ]; then
    choices=1
    kind=window
    shift
fi
program=${1:-build/tessarin}
output=${2:-/tmp/tessarin-$kind.png}
wait_seconds=${3:-3}
preview_output=/tmp/tessarin-preview.png
if [ $choices -eq 1 ]; then
    preview_output=${3:-$preview_output}
    wait_seconds=2
fi
screen_size=800x600
[ $preview -eq 1 ] && screen_size=1280x600
[ $choices -eq 1 ] && screen_size=1280x800
cursor=()
[ $choices -eq 1 ] && cursor=(-nocursor)

screen_dir=$(mktemp -d)
number=$((200 + $$ % 500))
while [ -e "/tmp/.X11-unix/X$number" ]; do number=$((number + 1)); done

Xvfb ":$number" -screen 0 "${screen_size}x24" "${cursor[@]}" -fbdir "$screen_dir" -nolisten tcp \
    >/dev/null 2>&1 &
xvfb_pid=$!
app_pid=""
wm_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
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

# A window, cropped from the screen with the frame the window manager drew around it.
save_framed() {
    local window=$1 target=$2 x y w h extents left right top bottom
    x=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { print $4 }')
    y=$(xwininfo -id "$window" | awk '/Absolute upper-left Y/ { print $4 }')
    w=$(xwininfo -id "$window" | awk '/Width:/ { print $2 }')
    h=$(xwininfo -id "$window" | awk '/Height:/ { print $2 }')
    extents=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    read -r left right top bottom <<<"$extents"
    python3 tools/xwd_to_png.py "$screen_dir/Xvfb_screen0" "$target" \
        $((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))
    echo "$target"
}

copy_dir=""
if [ $choices -eq 1 ]; then
    openbox --sm-disable >/dev/null 2>&1 &
    wm_pid=$!
    sleep 1
    copy_dir=$(mktemp -d)
    cp "$program" "$copy_dir/tessarin"
    program=$copy_dir/tessarin
    printf 'Input=%s\r\nFieldDef=1-12\r\nFieldDef=13-20\r\nFieldDef=21-26\r\n' \
        "$(pwd)/examples/people-utf8.txt" >"$copy_dir/settings.txt"
    printf 'Encoding=UTF-8\r\nUnits=chars\r\n' >>"$copy_dir/settings.txt"
elif [ $preview -eq 1 ]; then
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
if [ $choices -eq 1 ]; then
    main_window=$(timeout 20 xdotool search --sync --onlyvisible \
        --name '^Convert Columnar ASCII to Delimited$' | head -n 1)
    xdotool windowactivate --sync "$main_window" 2>/dev/null || xdotool windowfocus "$main_window"
    about_box=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tessarin$' | head -n 1)
    sleep 0.5
    xdotool windowactivate --sync "$about_box" 2>/dev/null || true
    xdotool key Return
    sleep 0.5
    xdotool windowmove "$main_window" 24 40
    xdotool windowactivate --sync "$main_window" 2>/dev/null || true
    xdotool key F5
    preview_window=$(timeout 20 xdotool search --sync --onlyvisible \
        --name '^Preview of the fields$' | head -n 1)
    sleep 0.5
    xdotool windowactivate --sync "$preview_window" 2>/dev/null || true
    # From the character set, the first choice, past the input's six others to the quoting
    # (the record length is disabled for lines), and standard CSV in it.
    xdotool key Tab Tab Tab Tab Tab Tab Tab Tab Down
    sleep 0.5
    xdotool windowactivate --sync "$main_window" 2>/dev/null || true
    sleep "$wait_seconds"
    save_framed "$main_window" "$output"
    xdotool windowactivate --sync "$preview_window" 2>/dev/null || true
    sleep "$wait_seconds"
    save_framed "$preview_window" "$preview_output"
    exit 0
elif [ $preview -eq 1 ]; then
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
