#!/usr/bin/env bash
# The program with tovi-sim streaming 1080p60, driven as a person would with
# xdotool under Xvfb (ctest runs it under xvfb-run): what the window shows,
# typing and pointing on the target, releasing capture, the menu's
# disconnect and connect, and the picture's aspect ratio through resizes and
# full screen.
#   e2e_drive.sh CASE PROGRAM TOVI_SIM
# CASE: see | type | menu | layout
set -uo pipefail
CASE="$1" APP="$2" SIM="$3"

TMP="$(mktemp -d)"
APP_PID="" SIM_PID=""
cleanup() {
    [ -n "$APP_PID" ] && kill -KILL "$APP_PID" 2>/dev/null
    if [ -n "$SIM_PID" ]; then
        kill -TERM "$SIM_PID" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$SIM_PID" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$SIM_PID" 2>/dev/null
    fi
    [ -n "${KEEP_TMP:-}" ] && echo "kept $TMP" || rm -rf "$TMP"
}
trap cleanup EXIT

export SDL_AUDIODRIVER=dummy
export DBUS_SESSION_BUS_ADDRESS="unix:path=$TMP/no-session-bus"
export XDG_DATA_HOME="$TMP/data"
export ZT_SIM_REGISTRY="$TMP/run"
export ZT_TEST_UI_MAP="$TMP/ui-map"
mkdir -m 700 "$ZT_SIM_REGISTRY"
PREF="$XDG_DATA_HOME/ZorvaneTovi/ZorvaneTovi"
LOG="$PREF/ZorvaneTovi.log"

fail() {
    echo "FAIL ($CASE): $*"
    echo "--- program log (last 40 lines)"; tr -d "\000" <"$LOG" 2>/dev/null | grep -a "^20" | tail -40
    [ -s "$TMP/app.err" ] && { echo "--- program stderr"; tail -20 "$TMP/app.err"; }
    echo "--- target screen"; ctl screen 2>/dev/null | head -12
    exit 1
}
. "$(dirname "$0")/../e2e_ui.sh"
count() {
    local n
    n="$(grep -acE "$1" "$LOG" 2>/dev/null)"
    echo "${n:-0}"
}
wait_log() {
    local pattern="$1" seconds="$2" want="${3:-1}"
    for _ in $(seq $((seconds * 10))); do
        [ "$(count "$pattern")" -ge "$want" ] && return 0
        kill -0 "$APP_PID" 2>/dev/null || fail "the program ended while waiting for /$pattern/"
        sleep 0.1
    done
    fail "no ${want}x /$pattern/ in the log within $seconds s (have $(count "$pattern"))"
}
ctl() { "$SIM" ctl --runtime-dir "$ZT_SIM_REGISTRY" "$@"; }
wait_ctl() {
    local pattern="$1" seconds="$2"
    shift 2
    for _ in $(seq $((seconds * 10))); do
        ctl "$@" 2>/dev/null | grep -qE -- "$pattern" && return 0
        sleep 0.1
    done
    fail "tovi-sim ctl $* never answered /$pattern/ within $seconds s (last: $(ctl "$@" 2>&1 | tail -3))"
}
field() { ctl mouse | sed -E "s/.*\\b$1 (-?[0-9]+).*/\\1/"; }

start() {
    "$SIM" --runtime-dir "$ZT_SIM_REGISTRY" >"$TMP/sim.out" 2>"$TMP/sim.err" &
    SIM_PID=$!
    for _ in $(seq 100); do
        ls "$ZT_SIM_REGISTRY/devices" 2>/dev/null | grep -q '\.json$' && break
        sleep 0.1
    done
    mkdir -p "$PREF"
    cat >"$PREF/ZorvaneTovi.cfg" <<CFG
{"settings": {
  "general": {"autoConnect": true},
  "device": {"video.refreshRate": 60},
  "logging": {"category.Video.level": 1, "category.Keyboard.level": 1, "category.Mouse.level": 1}
}}
CFG
    "$APP" >"$TMP/app.out" 2>"$TMP/app.err" &
    APP_PID=$!
    wait_log "Starting\.\.\." 30
    wait_log "Video capture device was opened" 30
    wait_log "Video layout: frame 1920x1080" 30
    WIN="$(xdotool search --sync --name "Zorvane Tovi" | head -1)"
    [ -n "$WIN" ] || fail "no window"
    xdotool windowfocus --sync "$WIN" 2>/dev/null || true
    sleep 1
}
stop() {
    kill -TERM "$APP_PID"
    for _ in $(seq 150); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$APP_PID" 2>/dev/null && fail "the program did not end within 15 s of SIGTERM"
    wait "$APP_PID"
    local status=$?
    APP_PID=""
    [ "$status" = 0 ] || fail "exit status $status"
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
    stop
    ;;
type)
    start
    capture
    SENTENCE='Hello, World! (1+1=2) "quoted" <tag> ~50% & $5; a_b|c?'
    xdotool type --delay 40 "$SENTENCE"
    xdotool key --delay 40 Return
    wait_ctl "$SENTENCE" 15 screen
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
    stop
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
    stop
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
    stop
    ;;
*) fail "unknown case" ;;
esac
echo "PASS ($CASE)"
