#!/usr/bin/env bash
# "Copy Screen Text" with tovi-sim, as a person uses it (ctest runs this under
# xvfb-run): text typed on the simulated target's console is read off the
# video and lands on the clipboard (read back with xclip), from the menu,
# from the hotkey, and from a region dragged on the video.
#   e2e_screentext.sh CASE PROGRAM TOVI_SIM
# CASE: full | region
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
# One engine thread: the test machine's cores are shared.
export OMP_THREAD_LIMIT=1
mkdir -m 700 "$ZT_SIM_REGISTRY"
PREF="$XDG_DATA_HOME/ZorvaneTovi/ZorvaneTovi"
LOG="$PREF/ZorvaneTovi.log"

fail() {
    echo "FAIL ($CASE): $*"
    [ -n "${SHOT:-}" ] && import -window root "$SHOT"
    echo "--- clipboard"; xclip -o -selection clipboard 2>/dev/null | head -20
    echo "--- program log (last 30 lines)"; tr -d "\000" <"$LOG" 2>/dev/null | grep -a "^20" | tail -30
    [ -s "$TMP/app.err" ] && { echo "--- program stderr"; tail -20 "$TMP/app.err"; }
    exit 1
}
. "$(dirname "$0")/../e2e_ui.sh"
count() {
    local n
    n="$(tr -d "\000" 2>/dev/null <"$LOG" | grep -acE "$1")" || true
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
clipboard() { xclip -o -selection clipboard 2>/dev/null; }

"$SIM" --runtime-dir "$ZT_SIM_REGISTRY" --video 1920x1080@30 >"$TMP/sim.out" 2>"$TMP/sim.err" &
SIM_PID=$!
for _ in $(seq 100); do
    ls "$ZT_SIM_REGISTRY/devices" 2>/dev/null | grep -q '\.json$' && break
    sleep 0.1
done
mkdir -p "$PREF"
echo '{"settings": {"general": {"autoConnect": true}}}' >"$PREF/ZorvaneTovi.cfg"
"$APP" >"$TMP/app.out" 2>"$TMP/app.err" &
APP_PID=$!
wait_log "Video capture device was opened" 30
WIN="$(xdotool search --sync --name "Zorvane Tovi" | head -1)"
[ -n "$WIN" ] || fail "no window"
# Two lines of the target's console, ten rows apart.
ctl type $'\r\r\r\r\rALPHA region line: the quick brown fox\r\r\r\r\r\r\r\r\r\rOMEGA far line: jumps over the lazy dog\r' >/dev/null
for _ in $(seq 100); do ctl screen | grep -q "OMEGA far line" && break; sleep 0.1; done
ctl screen | grep -q "OMEGA far line" || fail "the text did not reach the target's console"
sleep 1 # a few frames showing it

case "$CASE" in
full)
    ui_menu Tools "Copy Screen Text"
    wait_log "Screen text: [0-9]+ characters copied" 90
    clipboard | grep -q "ALPHA region line" || fail "the first line is not on the clipboard"
    clipboard | grep -q "jumps over the lazy" || fail "the second line is not on the clipboard"
    # The hotkey (Ctrl+Shift+X) does the same; the clipboard is emptied first.
    echo -n "before" | xclip -selection clipboard
    xdotool windowfocus --sync "$WIN" 2>/dev/null || true
    xdotool key --window "$WIN" ctrl+shift+x
    wait_log "Screen text: [0-9]+ characters copied" 90 2
    clipboard | grep -q "quick brown fox" || fail "the hotkey did not copy the screen's text"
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
    clipboard | grep -q "region line: the quick brown" || fail "the region's line is not on the clipboard"
    clipboard | grep -q "OMEGA" && fail "text outside the region was copied"
    # The drag did not start keyboard/mouse capture.
    [ "$(count "HID capture started")" = 0 ] || fail "the drag started capture"
    ;;
*) fail "unknown case" ;;
esac
kill -TERM "$APP_PID"
for _ in $(seq 150); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && fail "the program did not end within 15 s"
wait "$APP_PID" || fail "exit status $?"
APP_PID=""
echo "PASS ($CASE)"
