# shellcheck shell=bash
# The common ground of the end-to-end scripts (sourced right after the
# script has set CASE, APP and SIM): a private temporary folder removed at
# exit together with the program and tovi-sim it started, the environment
# that keeps a run to itself (settings, log, simulator registry, control
# map, no session bus, no sound card), the program's log, tovi-sim's control
# commands, and the clicking helpers of e2e_ui.sh.
#
# The sourcing script may define, before anything fails:
#   e2e_fail_extra     prints more when a check fails (its own state)
#   e2e_cleanup_extra  undoes more at exit (helper processes it started)
# KEEP_TMP=1 keeps the temporary folder; SHOT_DIR=folder keeps screenshots.

TMP="$(mktemp -d)"
APP_PID="" SIM_PID=""
e2e_cleanup() {
    declare -F e2e_cleanup_extra >/dev/null && e2e_cleanup_extra
    [ -n "$APP_PID" ] && kill -KILL "$APP_PID" 2>/dev/null
    if [ -n "$SIM_PID" ]; then
        kill -TERM "$SIM_PID" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$SIM_PID" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$SIM_PID" 2>/dev/null
    fi
    [ -n "${KEEP_TMP:-}" ] && echo "kept $TMP" || rm -rf "$TMP"
}
trap e2e_cleanup EXIT

export SDL_AUDIODRIVER=dummy
# No session bus: libdbus would otherwise try to start one and can block
# the program's start for good on a machine without a desktop session.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$TMP/no-session-bus"
export XDG_DATA_HOME="$TMP/data"
export ZT_SIM_REGISTRY="$TMP/run"
export ZT_TEST_UI_MAP="$TMP/ui-map"
mkdir -m 700 "$ZT_SIM_REGISTRY"
PREF="$XDG_DATA_HOME/ZorvaneTovi/ZorvaneTovi"
CFG="$PREF/ZorvaneTovi.cfg"
LOG="$PREF/ZorvaneTovi.log"

fail() {
    echo "FAIL (${CASE:-}): $*"
    echo "--- program log (last 60 lines)"
    tr -d "\000" <"$LOG" 2>/dev/null | grep -a "^20" | cut -c1-300 | tail -60
    [ -s "$TMP/app.err" ] && { echo "--- program stderr (last 20 lines)"; tail -20 "$TMP/app.err"; }
    if [ -n "$SIM_PID" ]; then
        echo "--- tovi-sim log (last 40 lines)"; ctl log 40 2>/dev/null
        [ -s "$TMP/sim.err" ] && { echo "--- tovi-sim stderr"; tail -10 "$TMP/sim.err"; }
    fi
    declare -F e2e_fail_extra >/dev/null && e2e_fail_extra
    if import -window root "$TMP/fail.png" 2>/dev/null; then
        [ -n "${SHOT_DIR:-}" ] && cp "$TMP/fail.png" "$SHOT_DIR/fail-${CASE:-}.png"
    fi
    exit 1
}
. "$(dirname "${BASH_SOURCE[0]}")/e2e_ui.sh"

# How many lines of the program's log match the extended regex $1.
count() {
    local n
    [ -f "$LOG" ] || { echo 0; return; }
    n="$(tr -d "\000" <"$LOG" 2>/dev/null | grep -acE -- "$1")"
    echo "${n:-0}"
}
# Waits up to $2 seconds until $3 (default 1) lines of the log match $1.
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
# Waits up to $2 seconds until `tovi-sim ctl ${@:3}` prints a line matching $1.
wait_ctl() {
    local pattern="$1" seconds="$2"
    shift 2
    for _ in $(seq $((seconds * 10))); do
        ctl "$@" 2>/dev/null | grep -qE -- "$pattern" && return 0
        sleep 0.1
    done
    fail "tovi-sim ctl $* never answered /$pattern/ within $seconds s (last: $(ctl "$@" 2>&1 | tail -3))"
}
# A screenshot of the whole display as $TMP/$1.png (and in $SHOT_DIR).
shot() {
    import -window root "$TMP/$1.png" 2>/dev/null
    [ -n "${SHOT_DIR:-}" ] && cp "$TMP/$1.png" "$SHOT_DIR/${CASE:-}-$1.png"
    return 0
}

# Starts tovi-sim with options "$@" and waits until it has registered.
start_sim() {
    "$SIM" --runtime-dir "$ZT_SIM_REGISTRY" "$@" >"$TMP/sim.out" 2>"$TMP/sim.err" &
    SIM_PID=$!
    for _ in $(seq 100); do
        ls "$ZT_SIM_REGISTRY/devices" 2>/dev/null | grep -q '\.json$' && return 0
        sleep 0.1
    done
    fail "tovi-sim did not register within 10 s"
}
# Writes the program's settings file: $1 holds the members of "settings".
write_settings() {
    mkdir -p "$PREF"
    printf '{"settings": {\n%s\n}}\n' "$1" >"$CFG"
}
# Starts the program in the background (its output in $TMP/app.out/err).
launch_app() {
    "$APP" "$@" >"$TMP/app.out" 2>"$TMP/app.err" &
    APP_PID=$!
}
# The program's main window in WIN, focused.
find_window() {
    WIN="$(wait_window 30 --name "Zorvane Tovi")" || fail "no window"
    xdotool windowfocus --sync "$WIN" 2>/dev/null || true
}
# Waits up to 15 s for the program to end; it must end with status 0.
wait_exit() {
    for _ in $(seq 150); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$APP_PID" 2>/dev/null && fail "the program did not end within 15 s"
    wait "$APP_PID"
    local status=$?
    APP_PID=""
    [ "$status" = 0 ] || fail "exit status $status"
}
# Ends the program with signal $1 (default TERM) and checks its status.
stop_app() {
    kill "-${1:-TERM}" "$APP_PID"
    wait_exit
}
