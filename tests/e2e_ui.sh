# shellcheck shell=bash
# Clicking the program's controls as a person would, for the end-to-end
# scripts (sourced). The program, started with ZT_TEST_UI_MAP set, writes
# where its controls are (name, x, y, width, height, enabled; see
# ui/ZocUiTestMap.h); these functions wait for a control and click the middle
# of it with xdotool, inside the window $WIN.
# The sourcing script provides fail(), and sets APP_PID and WIN or UI_WIN
# (wait_window needs none of them).

# Prints the id of the first window `xdotool search ARGS...` finds, asking
# again for up to $1 seconds; status 1 when none appeared. Asked again and
# again rather than with --sync: a window that goes away while xdotool looks
# at it (the program opens and closes windows while it starts, a hidden
# OpenGL one among them) ends that xdotool with an X error.
#   WID="$(wait_window 20 --onlyvisible --name '^Zorvane Tovi$')" || fail ...
wait_window() {
    local seconds="$1" id
    shift
    for _ in $(seq $((seconds * 10))); do
        id="$(xdotool search "$@" 2>/dev/null | head -1)"
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
# Prints "X Y W H ENABLED" of control $1, nothing when it is not drawn.
ui_find() {
    [ -f "$ZT_TEST_UI_MAP" ] || return 0
    awk -F'\t' -v name="$1" '$1 == name { print $2, $3, $4, $5, $6 }' "$ZT_TEST_UI_MAP" 2>/dev/null
}
# Waits up to $2 seconds (default 10) until control $1 is drawn and enabled.
ui_wait() {
    local name="$1" seconds="${2:-10}" at
    for _ in $(seq $((seconds * 10))); do
        at="$(ui_find "$name")"
        [ -n "$at" ] && [ "${at##* }" = 1 ] && return 0
        kill -0 "$APP_PID" 2>/dev/null || fail "the program ended while waiting for control '$name'"
        sleep 0.1
    done
    fail "control '$name' was not drawn enabled within $seconds s (map: $(cut -f1 "$ZT_TEST_UI_MAP" 2>/dev/null | tr '\n' '|'))"
}
# Waits up to $2 seconds (default 10) until control $1 is no longer drawn.
ui_wait_gone() {
    local name="$1" seconds="${2:-10}"
    for _ in $(seq $((seconds * 10))); do
        [ -z "$(ui_find "$name")" ] && return 0
        sleep 0.1
    done
    fail "control '$name' was still drawn after $seconds s"
}
# Clicks control $1 once it is drawn, enabled and settled (a window that
# just opened may still move or grow in its first frames).
ui_click() {
    ui_wait "$1" "${2:-10}"
    local x y w h e at before=""
    for _ in $(seq 20); do
        at="$(ui_find "$1")"
        [ -n "$at" ] && [ "$at" = "$before" ] && break
        before="$at"
        sleep 0.15
    done
    [ -n "$at" ] || fail "control '$1' went away before it could be clicked"
    read -r x y w h e <<<"$at"
    xdotool mousemove --window "${UI_WIN:-$WIN}" $((x + w / 2)) $((y + h / 2))
    sleep 0.15 # hovered first, as a hand would
    xdotool click 1
    sleep 0.2
}
# Opens the side menu, then each submenu in "$@" but the last, and clicks the
# last: ui_menu Advanced "GPIO/Port".
ui_menu() {
    ui_click Menu
    local item
    for item in "$@"; do ui_click "menu/$item"; done
}
