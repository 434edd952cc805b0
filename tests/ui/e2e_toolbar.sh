#!/usr/bin/env bash
# The toolbar as a person uses it, with tovi-sim (ctest runs this on its
# own Xvfb): dragged by its handle down to the bottom edge, into the middle
# (floating), to the left edge, the right edge and back to the top, the
# picture laid out beside it each time and keeping its size (the window
# grows or shrinks by the strip); the side menu opened from it and closed by
# a click elsewhere; a screenshot taken with its camera button.
#   e2e_toolbar.sh PROGRAM TOVI_SIM
# SHOT_DIR=DIR keeps a screenshot of each dock state there.
set -uo pipefail
CASE=toolbar APP="$1" SIM="$2"
. "$(dirname "$0")/../e2e_common.sh"
e2e_fail_extra() { echo "--- control map"; grep -E "^(toolbar|video|Menu)" "$ZT_TEST_UI_MAP" 2>/dev/null; }

start_sim
write_settings "\"general\": {\"autoConnect\": true}, \"path\": {\"picturesFolder\": \"$TMP\"}"
launch_app
wait_log "Video capture device was opened" 30
find_window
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
    top | top-again) [ "$vy" -ge $((ty + th)) ] || fail "top: the picture (y $vy) under the strip (ends $((ty + th)))" ;;
    left) [ "$vx" -ge $((tx + tw)) ] || fail "left: the picture (x $vx) right of the strip (ends $((tx + tw)))" ;;
    right) [ $((vx + vw)) -le "$tx" ] || fail "right: the picture (ends $((vx + vw))) left of the strip ($tx)" ;;
    bottom) [ $((vy + vh)) -le "$ty" ] || fail "bottom: the picture (ends $((vy + vh))) above the strip ($ty)" ;;
    floating) [ "$vx" = 0 ] && [ "$vy" = 0 ] || fail "floating: the picture at $vx,$vy instead of the corner" ;;
    esac
    # The window grew or shrank by the strip: the picture kept its size.
    [ "$vw" = "$VW0" ] && [ "$vh" = "$VH0" ] || fail "$1: the picture is ${vw}x$vh, was ${VW0}x$VH0"
    # ... and the window is that area plus the strip's, whichever the dock.
    eval "$(xdotool getwindowgeometry --shell "$WIN")"
    local bare="${WIDTH}x$HEIGHT"
    case "$1" in
    top | top-again | bottom) bare="${WIDTH}x$((HEIGHT - th))" ;;
    left | right) bare="$((WIDTH - tw))x$HEIGHT" ;;
    esac
    BARE="${BARE:-$bare}"
    [ "$bare" = "$BARE" ] || fail "$1: the window is ${WIDTH}x$HEIGHT, $bare without the strip, was $BARE"
    shot "$1"
    echo "$1: toolbar $tx,$ty ${tw}x$th, picture $vx,$vy ${vw}x$vh, window ${WIDTH}x$HEIGHT"
}
check_layout top

# Straight down to the bottom edge: the strip stays across the window.
eval "$(xdotool getwindowgeometry --shell "$WIN")"
read -r x _ w _ <<<"$(settled toolbar/dragger)"
drag_to $((x + w / 2)) $((HEIGHT - 3))
wait_log "Toolbar bottom" 5
check_layout bottom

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
check_layout top-again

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

stop_app
echo "PASS"
