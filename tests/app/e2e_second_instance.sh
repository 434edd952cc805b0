#!/usr/bin/env bash
# --version and --help print and end without a display or data folder; a
# second instance started while one runs brings the first one's window back
# to the front and ends, leaving the first one's log and settings alone; a
# killed instance does not keep the next one from starting.
# ctest runs this on its own Xvfb.
#   e2e_second_instance.sh PROGRAM
set -uo pipefail
APP="$1"
TMP="$(mktemp -d)"
FIRST=""
cleanup() {
    [ -n "$FIRST" ] && kill -KILL "$FIRST" 2>/dev/null
    rm -rf "$TMP"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    for f in "$TMP"/*.out; do echo "--- $f"; tail -20 "$f"; done
    exit 1
}
. "$(dirname "${BASH_SOURCE[0]}")/../e2e_ui.sh"

export SDL_AUDIODRIVER=dummy
export DBUS_SESSION_BUS_ADDRESS="unix:path=$TMP/no-session-bus"
export XDG_DATA_HOME="$TMP/data"
export ZT_SIM_REGISTRY="$TMP/run"
mkdir -m 700 "$ZT_SIM_REGISTRY"
PREF="$XDG_DATA_HOME/ZorvaneTovi/ZorvaneTovi"

env -u DISPLAY "$APP" --version >"$TMP/version.out" 2>&1 || fail "--version failed"
grep -qxE 'zorvanetovi \(Zorvane Tovi\) [0-9]+\.[0-9]+\.[0-9]+' "$TMP/version.out" || fail "--version text"
env -u DISPLAY "$APP" --help >"$TMP/help.out" 2>&1 || fail "--help failed"
grep -q '^Usage: zorvanetovi' "$TMP/help.out" || fail "--help text"
env -u DISPLAY "$APP" --bogus >"$TMP/bogus.out" 2>&1
[ $? = 2 ] || fail "an unknown option did not end with status 2"
[ ! -e "$XDG_DATA_HOME" ] || fail "printing help or the version touched the data folder"

"$APP" >"$TMP/first.out" 2>&1 &
FIRST=$!
WID="$(wait_window 20 --onlyvisible --name '^Zorvane Tovi$')" || fail "the first instance showed no window"

# Hide the window (as if minimised); the second instance must bring it back.
xdotool windowunmap --sync "$WID" || fail "could not hide the window"
timeout 30 "$APP" >"$TMP/second.out" 2>&1
STATUS=$?
[ "$STATUS" = 0 ] || fail "the second instance ended with status $STATUS"
grep -q "already running (process $FIRST)" "$TMP/second.out" || fail "the second instance did not say why it ended"
for _ in $(seq 50); do
    xwininfo -id "$WID" | grep 'Map State: IsViewable' >/dev/null && break
    sleep 0.1
done
xwininfo -id "$WID" | grep 'Map State: IsViewable' >/dev/null || fail "the first window was not brought back"
kill -0 "$FIRST" 2>/dev/null || fail "the first instance ended"
STARTS="$(grep -ac 'Zorvane Tovi version:' "$PREF/ZorvaneTovi.log")"
[ "$STARTS" = 1 ] || fail "$STARTS start-up lines in the log: the second instance wrote into it"

# A crashed instance leaves no lock behind: the next one starts normally.
kill -KILL "$FIRST"
wait "$FIRST" 2>/dev/null
"$APP" >"$TMP/third.out" 2>&1 &
FIRST=$!
wait_window 20 --all --onlyvisible --pid "$FIRST" --name '^Zorvane Tovi$' >/dev/null ||
    fail "no window after the previous instance was killed"
kill -TERM "$FIRST"
wait "$FIRST"
STATUS=$?
FIRST=""
[ "$STATUS" = 0 ] || fail "the instance after the killed one ended with status $STATUS"
echo "PASS"
