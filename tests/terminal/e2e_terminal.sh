#!/usr/bin/env bash
# The terminal window with tovi-sim's serial console, as a person uses it:
# ctest runs this on its own Xvfb. Keys go in with xdotool; what the window
# shows is read from the screen dump the program writes on request
# (ZT_TEST_TERMINAL), what the target received from `tovi-sim ctl vterm`/`log`.
# The window is opened from the side menu, clicked where the program says
# the items are (ZT_TEST_UI_MAP).
#   e2e_terminal.sh CASE PROGRAM TOVI_SIM WM_CLOSE
# CASE: session | quit-open | quit-closed
set -uo pipefail
CASE="$1" APP="$2" SIM="$3" WM_CLOSE="$4"

. "$(dirname "$0")/../e2e_common.sh"
export ZT_TEST_TERMINAL="$TMP/term"
mkdir -p "$ZT_TEST_TERMINAL"
e2e_fail_extra() {
    echo "--- terminal screen"; dump 2>/dev/null
    echo "--- tovi-sim vterm"; ctl vterm 2>/dev/null
}
# Asks the program for its terminal screen and prints it.
dump() {
    rm -f "$ZT_TEST_TERMINAL/screen.txt"
    echo dump >"$ZT_TEST_TERMINAL/request"
    for _ in $(seq 100); do
        [ -f "$ZT_TEST_TERMINAL/screen.txt" ] && { cat "$ZT_TEST_TERMINAL/screen.txt"; return 0; }
        sleep 0.05
    done
    return 1
}
# Waits up to $2 seconds until the terminal screen has a line matching $1.
wait_screen() {
    for _ in $(seq $(($2 * 4))); do
        dump | grep -qE "$1" && return 0
        kill -0 "$APP_PID" 2>/dev/null || fail "the program ended while waiting for /$1/ on the screen"
        sleep 0.2
    done
    fail "no /$1/ on the terminal screen within $2 s"
}
# Opens or closes the terminal window from the side menu, as a person would.
menu_toggle() {
    echo toggle >"$ZT_TEST_TERMINAL/request"
    for _ in $(seq 100); do [ -f "$ZT_TEST_TERMINAL/request" ] || return 0; sleep 0.05; done
    fail "the toggle request was not taken"
}
# The terminal window's X id once it is mapped.
terminal_window() {
    wait_window 20 --onlyvisible --name '^Tovi Terminal$'
}
map_state() { xwininfo -id "$1" 2>/dev/null | sed -n 's/.*Map State: //p'; }
wait_map_state() {
    for _ in $(seq 100); do [ "$(map_state "$1")" = "$2" ] && return 0; sleep 0.1; done
    fail "window $1 never became $2 (is $(map_state "$1"))"
}

start_sim
# Auto-connect, and the terminal routed to the side UART.
write_settings '  "general": {"autoConnect": true},
  "device": {"video.refreshRate": 30},
  "toviConfig": {"features.vTermMode": 2}'
# As from a terminal: SIGINT not ignored (the shell ignores it for background jobs).
( trap - INT; exec "$APP" >"$TMP/app.out" 2>"$TMP/app.err" ) &
APP_PID=$!
wait_ctl "config: .* vterm 2" 40 log 200
UI_WIN="$(wait_window 20 --onlyvisible --name '^Zorvane Tovi')" || fail "no main window"

menu_toggle
WIN="$(terminal_window)"
[ -n "$WIN" ] || fail "the terminal window did not appear"
xdotool windowfocus --sync "$WIN"

case "$CASE" in
session)
    # Log in and run a command: its answer is on the screen.
    xdotool key Return
    wait_screen "^target login:$" 10
    xdotool type --delay 20 tester; xdotool key Return
    wait_screen "^Password:$" 10
    xdotool type --delay 20 secret; xdotool key Return
    wait_screen '^tester@target:~\$$' 10
    xdotool type --delay 20 'echo hello-from-the-keyboard'; xdotool key Return
    wait_screen "^hello-from-the-keyboard$" 10
    import -window "$WIN" "$TMP/terminal.png" 2>/dev/null && [ -n "${ZT_E2E_SHOTS:-}" ] && cp "$TMP/terminal.png" "$ZT_E2E_SHOTS/"

    # Ctrl+C reaches the target as 03 alone and gives a new prompt.
    xdotool type --delay 20 'half a line'
    xdotool key ctrl+c
    wait_ctl "^last: .*6e 65 03$" 10 vterm
    wait_screen '^tester@target:~\$ half a line\^C$' 10

    # A held arrow key repeats: ESC [ A many times.
    # (The repeats are queued by the program and may reach the target later
    # on a busy machine: wait for them.)
    xdotool keydown Up; sleep 1.5; xdotool keyup Up
    for _ in $(seq 100); do
        ups="$(ctl vterm | sed -n 's/^text: //p' | grep -o '\\x1b\[A' | wc -l)"
        [ "$ups" -ge 5 ] && break
        sleep 0.1
    done
    [ "$ups" -ge 5 ] || fail "a held Up arrow sent $ups ESC [ A (want at least 5)"
    xdotool key ctrl+u
    wait_ctl "^last: .* 15$" 10 vterm

    # 300 typed bytes reach the target whole and in order, in messages of at
    # most 256 bytes. (How one frame's keys are cut, 256 + 44, is checked by
    # the window's unit test: a stopped program here lets the X server hand
    # the queued keys over in pieces, which makes the split depend on luck.)
    ctl log 1000 | grep -c "rx VTermData" >"$TMP/before"
    BEFORE="$(ctl vterm | sed -n 's/^received: \([0-9]*\) bytes/\1/p')"
    TYPED="$(for i in $(seq 0 299); do printf "\\x$(printf %x $((97 + i % 26)))"; done)"
    # (Different keys one after the other: the same key released and pressed
    # again at the same instant is taken for auto-repeat by the X11 layer.)
    xdotool type --delay 5 "$TYPED"
    for _ in $(seq 150); do
        [ "$(ctl vterm | sed -n 's/^received: \([0-9]*\) bytes/\1/p')" -ge $((BEFORE + 300)) ] && break
        sleep 0.1
    done
    AFTER="$(ctl vterm | sed -n 's/^received: \([0-9]*\) bytes/\1/p')"
    [ "$AFTER" = $((BEFORE + 300)) ] || fail "the target received $((AFTER - BEFORE)) of 300 typed bytes"
    LAST="$(ctl vterm | sed -n 's/^text: //p')"
    [ "${LAST: -40}" = "${TYPED: -40}" ] || fail "the typed bytes arrived changed: ...${LAST: -40}"
    sizes="$(ctl log 1000 | grep "rx VTermData" | tail -n +$(($(cat "$TMP/before") + 1)) | sed 's/.*, \([0-9]*\) bytes.*/\1/')"
    for n in $sizes; do [ "$n" -le 256 ] || fail "a message of $n typed bytes (at most 256)"; done
    xdotool key ctrl+u

    # Closing the window hides it; data while hidden is dropped; reopened it
    # shows the same screen.
    "$WM_CLOSE" "$WIN" || fail "could not send the close request"
    wait_map_state "$WIN" IsUnMapped
    kill -0 "$APP_PID" || fail "closing the terminal window ended the program"
    menu_toggle
    wait_map_state "$WIN" IsViewable
    wait_screen "^hello-from-the-keyboard$" 5

    # A full-screen program redraws the whole window; q ends it.
    xdotool windowfocus --sync "$WIN"
    xdotool type --delay 20 'top -d 0.2'; xdotool key Return
    wait_screen "^top - screen [3-9]" 10
    wait_screen "PID USER" 2
    import -window "$WIN" "$TMP/top.png" 2>/dev/null && [ -n "${ZT_E2E_SHOTS:-}" ] && cp "$TMP/top.png" "$ZT_E2E_SHOTS/"
    xdotool key q
    wait_screen '^tester@target:~\$$' 10

    # Quit with the terminal window open.
    stop_app TERM
    # Its bounds were saved.
    grep -q '"terminalWindow.width"' "$PREF/ZorvaneTovi.cfg" || fail "terminal window bounds not saved"
    ;;
quit-open)
    stop_app INT
    ;;
quit-closed)
    "$WM_CLOSE" "$WIN" || fail "could not send the close request"
    wait_map_state "$WIN" IsUnMapped
    sleep 0.5
    kill -0 "$APP_PID" || fail "closing the terminal window ended the program"
    # The window manager's close of the main window quits.
    MAIN="$(wait_window 20 --onlyvisible --name '^Zorvane Tovi')" || fail "no main window"
    "$WM_CLOSE" "$MAIN" || fail "could not close the main window"
    wait_exit
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "ok ($CASE)"
