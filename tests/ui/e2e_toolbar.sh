#!/usr/bin/env bash
# The toolbar as a person uses it, with tovi-sim (ctest runs this under
# xvfb-run): dragged by its handle into the middle (floating), to the left
# edge, the right edge and back to the top, the picture laid out beside it
# each time and keeping its size; the side menu opened from it and closed by
# a click elsewhere; a screenshot taken with its camera button.
#   e2e_toolbar.sh PROGRAM TOVI_SIM
# SHOTS=DIR keeps a screenshot of each dock state there.
set -uo pipefail
APP="$1" SIM="$2"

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
HERE="$(dirname "$0")"

. "$HERE/../e2e_ui.sh"
fail() {
    echo "FAIL: $*"
    echo "--- program log (last 30 lines)"; tr -d "\000" <"$LOG" 2>/dev/null | grep -a "^20" | tail -30
    [ -s "$TMP/app.err" ] && { echo "--- program stderr"; tail -20 "$TMP/app.err"; }
    echo "--- control map"; cat "$ZT_TEST_UI_MAP" 2>/dev/null | grep -E "^(toolbar|video|Menu)"
    exit 1
}
count() {
    local n
    [ -f "$LOG" ] || { echo 0; return; }
    n="$(tr -d '\000' <"$LOG" 2>/dev/null | grep -acE "$1")"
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

"$SIM" --runtime-dir "$ZT_SIM_REGISTRY" >"$TMP/sim.out" 2>"$TMP/sim.err" &
SIM_PID=$!
for _ in $(seq 100); do
    ls "$ZT_SIM_REGISTRY/devices" 2>/dev/null | grep -q '\.json$' && break
    sleep 0.1
done
mkdir -p "$PREF"
cat >"$PREF/ZorvaneTovi.cfg" <<CFG
{"settings": {"general": {"autoConnect": true}, "path": {"picturesFolder": "$TMP"}}}
CFG
"$APP" >"$TMP/app.out" 2>"$TMP/app.err" &
APP_PID=$!
wait_log "Video capture device was opened" 30
WIN="$(xdotool search --sync --name "Zorvane Tovi" | head -1)"
[ -n "$WIN" ] || fail "no window"
xdotool windowfocus --sync "$WIN" 2>/dev/null || true
ui_wait video 20
ui_wait toolbar/dragger
sleep 1

# "X Y W H" of a control, settled over a few frames.
settled() {
    local at before=""
    for _ in $(seq 30); do
        at="$(ui_find "$1")"
        [ -n "$at" ] && [ "$at" = "$before" ] && { echo "${at% *}"; return; }
        before="$at"
        sleep 0.2
    done
    fail "control '$1' did not settle (last: $at)"
}
shot() { [ -n "${SHOTS:-}" ] && mkdir -p "$SHOTS" && import -window root "$SHOTS/toolbar-$1.png"; }

# Drags the handle to window position ($1, $2) in small steps, as a hand would.
drag_to() {
    local x y w h sx sy i
    read -r x y w h <<<"$(settled toolbar/dragger)"
    sx=$((x + w / 2)) sy=$((y + h / 2))
    xdotool mousemove --window "$WIN" "$sx" "$sy"
    sleep 0.3 # hovered first
    xdotool mousedown 1
    sleep 0.2
    for i in $(seq 1 12); do
        xdotool mousemove --window "$WIN" $((sx + ($1 - sx) * i / 12)) $((sy + ($2 - sy) * i / 12))
        sleep 0.05
    done
    sleep 0.2
    xdotool mouseup 1
    sleep 0.5
}

read -r _ _ VW0 VH0 <<<"$(settled video)"
check_layout() { # $1: dock name
    local tx ty tw th vx vy vw vh
    read -r tx ty tw th <<<"$(settled toolbar)"
    read -r vx vy vw vh <<<"$(settled video)"
    case "$1" in
    top) [ "$vy" -ge $((ty + th)) ] || fail "top: the picture (y $vy) under the strip (ends $((ty + th)))" ;;
    left) [ "$vx" -ge $((tx + tw)) ] || fail "left: the picture (x $vx) right of the strip (ends $((tx + tw)))" ;;
    right) [ $((vx + vw)) -le "$tx" ] || fail "right: the picture (ends $((vx + vw))) left of the strip ($tx)" ;;
    floating) [ "$vx" = 0 ] && [ "$vy" = 0 ] || fail "floating: the picture at $vx,$vy instead of the corner" ;;
    esac
    # The window grew or shrank by the strip: the picture kept its size.
    [ "$vw" = "$VW0" ] && [ "$vh" = "$VH0" ] || fail "$1: the picture is ${vw}x$vh, was ${VW0}x$VH0"
    shot "$1"
    echo "$1: toolbar $tx,$ty ${tw}x$th, picture $vx,$vy ${vw}x$vh"
}
check_layout top

eval "$(xdotool getwindowgeometry --shell "$WIN")"
drag_to $((WIDTH / 2)) $((HEIGHT / 2))
wait_log "Toolbar floating" 5
check_layout floating

drag_to 2 $((HEIGHT / 3))
wait_log "Toolbar left" 5
check_layout left

eval "$(xdotool getwindowgeometry --shell "$WIN")"
read -r _ y _ h <<<"$(settled toolbar/dragger)"
drag_to $((WIDTH - 3)) $((y + h / 2))
wait_log "Toolbar right" 5
check_layout right

# Back to the top: through the middle (there the column is short enough to
# turn), then up past the top edge.
eval "$(xdotool getwindowgeometry --shell "$WIN")"
read -r x y w h <<<"$(settled toolbar/dragger)"
xdotool mousemove --window "$WIN" $((x + w / 2)) $((y + h / 2))
sleep 0.3
xdotool mousedown 1
for i in $(seq 1 10); do
    xdotool mousemove --window "$WIN" $((x + w / 2 + (WIDTH / 3 - x - w / 2) * i / 10)) $((y + h / 2 + (HEIGHT / 2 - y - h / 2) * i / 10))
    sleep 0.05
done
for i in $(seq 1 10); do
    xdotool mousemove --window "$WIN" $((WIDTH / 3)) $((HEIGHT / 2 - (HEIGHT / 2 - 2) * i / 10))
    sleep 0.05
done
sleep 0.2
xdotool mouseup 1
sleep 0.5
wait_log "Toolbar top" 5
check_layout top

# The side menu from the toolbar; a click on the picture closes it.
ui_click toolbar/menu
ui_wait "menu/Connect to Tovi" 5
read -r vx vy vw vh <<<"$(settled video)"
xdotool mousemove --window "$WIN" $((vx + vw - 40)) $((vy + vh - 40)) click 1
ui_wait_gone "menu/Connect to Tovi" 5
echo "side menu opened from the toolbar, closed by a click elsewhere"

ui_click toolbar/camera
wait_log "Screenshot saved: " 10
ls "$TMP"/*.png >/dev/null 2>&1 || fail "no screenshot file in $TMP"
echo "screenshot taken with the toolbar's camera button"

kill -TERM "$APP_PID"
for _ in $(seq 150); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
wait "$APP_PID" || fail "exit status $?"
APP_PID=""
echo "PASS"
