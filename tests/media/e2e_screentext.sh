#!/usr/bin/env bash
# "Copy Screen Text" with tovi-sim, as a person uses it (ctest runs this on its
# own Xvfb): text typed on the simulated target's console is read off the
# video and lands on the clipboard (read back with xclip), from the menu,
# from the hotkey, and from a region dragged on the video.
#   e2e_screentext.sh CASE PROGRAM TOVI_SIM
# CASE: full | region
set -uo pipefail
CASE="$1" APP="$2" SIM="$3"

. "$(dirname "$0")/../e2e_common.sh"
e2e_fail_extra() { echo "--- clipboard"; xclip -o -selection clipboard 2>/dev/null | head -20; }
clipboard() { xclip -o -selection clipboard 2>/dev/null; }
# Waits up to 5 s until the clipboard holds $1: the program logs the copy
# when it has asked for the selection, and the display server hands it over
# once the program's next loop round has sent that request.
wait_clipboard() {
    for _ in $(seq 50); do
        clipboard | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    fail "$2"
}

start_sim --video 1920x1080@30
write_settings '  "general": {"autoConnect": true}'
launch_app
wait_log "Video capture device was opened" 30
find_window
# Two lines of the target's console, ten rows apart.
ctl type $'\r\r\r\r\rALPHA region line: the quick brown fox\r\r\r\r\r\r\r\r\r\rOMEGA far line: jumps over the lazy dog\r' >/dev/null
for _ in $(seq 100); do ctl screen | grep -q "OMEGA far line" && break; sleep 0.1; done
ctl screen | grep -q "OMEGA far line" || fail "the text did not reach the target's console"
sleep 1 # a few frames showing it

case "$CASE" in
full)
    ui_menu Tools "Copy Screen Text"
    wait_log "Screen text: [0-9]+ characters copied" 90
    wait_clipboard "ALPHA region line" "the first line is not on the clipboard"
    clipboard | grep -q "jumps over the lazy" || fail "the second line is not on the clipboard"
    # The hotkey (Ctrl+Shift+X) does the same; the clipboard is emptied first.
    echo -n "before" | xclip -selection clipboard
    xdotool windowfocus --sync "$WIN" 2>/dev/null || true
    xdotool key --window "$WIN" ctrl+shift+x
    wait_log "Screen text: [0-9]+ characters copied" 90 2
    wait_clipboard "quick brown fox" "the hotkey did not copy the screen's text"
    ;;
region)
    ui_menu Tools "Copy Screen Text of a Region"
    # Over the picture (where the program drew it): from the title line to
    # well above the second line, across the whole line (the control strips
    # the leading line ends: the lines are on rows 0 and 10, at 7 % and 43 %
    # of the picture's height).
    ui_wait video
    read -r X Y W H _ <<<"$(ui_find video)"
    xdotool mousemove --window "$WIN" $((X + 1)) $((Y + H * 4 / 100))
    sleep 0.3
    xdotool mousedown 1
    for step in 1 2 3 4; do
        xdotool mousemove --window "$WIN" $((X + W * 22 * step / 100)) $((Y + H * (4 + 7 * step) / 100))
        sleep 0.2
    done
    xdotool mouseup 1
    wait_log "Screen text: [0-9]+ characters copied" 90
    wait_clipboard "region line: the quick brown" "the region's line is not on the clipboard"
    clipboard | grep -q "OMEGA" && fail "text outside the region was copied"
    # The drag did not start keyboard/mouse capture.
    [ "$(count "HID capture started")" = 0 ] || fail "the drag started capture"
    ;;
*) fail "unknown case" ;;
esac
stop_app
echo "PASS ($CASE)"
