#!/usr/bin/env bash
# The program with tovi-sim streaming 1080p60, driven as a person would with
# xdotool (ctest runs it on its own Xvfb): what the window shows,
# typing and pointing on the target, releasing capture, the menu's
# disconnect and connect, and the picture's aspect ratio through resizes and
# full screen.
#   e2e_drive.sh CASE PROGRAM TOVI_SIM
# CASE: see | type | menu | layout
set -uo pipefail
CASE="$1" APP="$2" SIM="$3"

. "$(dirname "$0")/../e2e_common.sh"
e2e_fail_extra() { echo "--- target screen"; ctl screen 2>/dev/null | head -12; }
field() { ctl mouse | sed -E "s/.*\\b$1 (-?[0-9]+).*/\\1/"; }

start() {
    start_sim
    write_settings '  "general": {"autoConnect": true},
  "device": {"video.refreshRate": 60},
  "logging": {"category.Video.level": 1, "category.Keyboard.level": 1, "category.Mouse.level": 1}'
    launch_app
    wait_log "Starting\.\.\." 30
    wait_log "Video capture device was opened" 30
    wait_log "Video layout: frame 1920x1080" 30
    find_window
    sleep 1
}
# The last layout's image size; checks it has the video's 16:9 ratio.
check_ratio() {
    local line w h
    line="$(grep -a "Video layout:" "$LOG" | tail -1)"
    w="$(echo "$line" | sed -E 's/.*image ([0-9]+)x([0-9.]+).*/\1/')"
    h="$(echo "$line" | sed -E 's/.*image ([0-9]+)x([0-9.]+).*/\2/')"
    awk -v w="$w" -v h="$h" 'BEGIN { r = w / h; exit !(r > 1.76 && r < 1.795) }' ||
        fail "$1: image ${w}x${h} is not 16:9 ($line)"
    echo "$1: image ${w}x${h}"
}
capture() {
    local x y
    eval "$(xdotool getwindowgeometry --shell "$WIN")"
    xdotool mousemove --window "$WIN" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
    wait_log "HID capture started" 10 "${1:-1}"
}

case "$CASE" in
see)
    start
    sleep 2
    import -window root "$TMP/screen.png" || fail "no screenshot"
    [ -n "${SHOT:-}" ] && cp "$TMP/screen.png" "$SHOT"
    # The picture is there: many colours (scaled text), not a blank panel.
    colours="$(convert "$TMP/screen.png" -format "%k" info:)"
    [ "$colours" -gt 16 ] || fail "the screen shows $colours colours only"
    stop_app
    ;;
type)
    start
    capture
    SENTENCE='Hello, World! (1+1=2) "quoted" <tag> ~50% & $5; a_b|c?'
    xdotool type --delay 40 "$SENTENCE"
    xdotool key --delay 40 Return
    wait_ctl "$SENTENCE" 15 screen
    # Caps Lock belongs to the target: Shift+A, Caps Lock, Shift+B types "Ab"
    # there as it does here (and Caps Lock is off again on both sides after).
    xdotool key --delay 40 shift+a Caps_Lock shift+b Caps_Lock Return
    wait_ctl "(^|[^A-Za-z])Ab([^A-Za-z]|$)" 15 screen
    # Pointer movement in relative mode reaches the target.
    X0="$(field x)" Y0="$(field y)"
    for _ in 1 2 3 4 5; do xdotool mousemove_relative -- 20 10; sleep 0.05; done
    for _ in $(seq 50); do
        [ "$(field x)" -ge $((X0 + 60)) ] && [ "$(field y)" -ge $((Y0 + 30)) ] && break
        sleep 0.1
    done
    [ "$(field x)" -ge $((X0 + 60)) ] || fail "pointer x $X0 -> $(field x)"
    [ "$(field y)" -ge $((Y0 + 30)) ] || fail "pointer y $Y0 -> $(field y)"
    # Ctrl+Alt releases capture and leaves nothing held on the target.
    xdotool keydown ctrl keydown alt keyup alt keyup ctrl
    wait_log "HID capture stopped" 10
    wait_ctl "held 0" 5 keyboard
    wait_ctl "buttons 0x00" 5 mouse
    # Released: typing stays here.
    KEYS="$(ctl keys)"
    xdotool type --delay 40 "xyz"
    sleep 1
    [ "$(ctl keys)" = "$KEYS" ] || fail "keys reached the target after the release"
    stop_app
    ;;
menu)
    start
    # The menu bar's button opens the menu; its "Connect to Tovi" item
    # disconnects, and connects again.
    ui_click Menu
    ui_wait "menu/Connect to Tovi"
    import -window root "$TMP/menu.png"
    [ -n "${SHOT:-}" ] && cp "$TMP/menu.png" "$SHOT"
    ui_click "menu/Connect to Tovi"
    wait_log "To disconnect Tovi" 10
    wait_log "The serial port is closed" 10
    sleep 2
    [ "$(count "Video capture device was opened")" = 1 ] || fail "connected again by itself"
    ui_menu "Connect to Tovi"
    wait_log "Video capture device was opened" 20 2
    stop_app
    ;;
layout)
    start
    check_ratio "start"
    LAYOUTS="$(count "Video layout:")"
    xdotool windowsize "$WIN" 1000 700
    wait_log "Video layout:" 10 $((LAYOUTS + 1))
    sleep 1
    check_ratio "resized"
    LAYOUTS="$(count "Video layout:")"
    xdotool key --window "$WIN" ctrl+shift+f
    wait_log "Video layout:" 10 $((LAYOUTS + 1))
    sleep 1
    check_ratio "full screen"
    grep -a "Video layout:" "$LOG" | tail -1 | grep -q "panel 1920x" || fail "not full screen: $(grep -a "Video layout:" "$LOG" | tail -1)"
    stop_app
    ;;
*) fail "unknown case" ;;
esac
echo "PASS ($CASE)"
