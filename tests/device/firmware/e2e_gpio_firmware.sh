#!/usr/bin/env bash
# ATX control and firmware update with the real program and tovi-sim, as a
# person would use them (ctest runs this under xvfb-run): clicks on the
# window with xdotool, what the simulated Tovi received through its control
# commands, the program's log for what it did.
#   e2e_gpio_firmware.sh CASE PROGRAM TOVI_SIM ZT_FWEMBED
# CASE: setup
# Every wait is bounded and generous (a loaded machine).
set -uo pipefail
CASE="$1" APP="$2" SIM="$3" FWEMBED="$4"

TMP="$(mktemp -d)"
APP_PID=""
SIM_PID=""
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
mkdir -m 700 "$ZT_SIM_REGISTRY"
PREF="$XDG_DATA_HOME/ZorvaneTovi/ZorvaneTovi"
LOG="$PREF/ZorvaneTovi.log"

fail() {
    echo "FAIL ($CASE): $*"
    echo "--- program log (last 60 lines)"; tr -d "\000" <"$LOG" 2>/dev/null | grep -a "^20" | tail -60
    [ -s "$TMP/app.err" ] && { echo "--- program stderr (last 20 lines)"; tail -20 "$TMP/app.err"; }
    echo "--- tovi-sim log"; ctl log 40 2>/dev/null
    import -window root "$TMP/fail.png" 2>/dev/null && [ -n "${SHOT_DIR:-}" ] && cp "$TMP/fail.png" "$SHOT_DIR/fail-$CASE.png"
    exit 1
}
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
        ctl "$@" 2>/dev/null | grep -qE "$pattern" && return 0
        sleep 0.1
    done
    fail "tovi-sim ctl $* never answered /$pattern/ within $seconds s"
}
shot() {
    import -window root "$TMP/$1.png" 2>/dev/null
    [ -n "${SHOT_DIR:-}" ] && cp "$TMP/$1.png" "$SHOT_DIR/$CASE-$1.png"
}

start() {
    "$SIM" --runtime-dir "$ZT_SIM_REGISTRY" --baud 2000000 >"$TMP/sim.out" 2>"$TMP/sim.err" &
    SIM_PID=$!
    for _ in $(seq 100); do
        ls "$ZT_SIM_REGISTRY/devices" 2>/dev/null | grep -q '\.json$' && break
        sleep 0.1
    done
    mkdir -p "$PREF"
    cat >"$PREF/ZorvaneTovi.cfg" <<CFG
{"settings": {
  "general": {"autoConnect": true},
  "device": {"video.refreshRate": 30, "audio.mute": true},
  "atxControl": {"enabled": true, "resetButton": true, "buttonDurationMs": 100},
  "logging": {"category.System.level": 1}
}}
CFG
    "$APP" >"$TMP/app.out" 2>"$TMP/app.err" &
    APP_PID=$!
    wait_log "Tovi info: message version 1\.4" 40
    WIN="$(xdotool search --sync --name "Zorvane Tovi" | head -1)"
    [ -n "$WIN" ] || fail "no window"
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
click() { xdotool mousemove --window "$WIN" "$1" "$2" click 1; sleep 0.4; }

case "$CASE" in
setup)
    start
    # The ATX pins were set up after connecting; the power LED reads lit.
    wait_ctl "gpio 2: output" 10 atx
    wait_ctl "gpio 3: input" 10 atx
    wait_ctl "gpio 0: output" 10 atx
    wait_ctl "power led: lit" 5 atx
    wait_log "ToviState: .*GPIO L---" 10
    # Every reconnect sets the pins up again.
    ctl unplug >/dev/null || fail "unplug refused"
    wait_log "The serial port is closed" 20
    ctl replug >/dev/null || fail "replug refused"
    wait_log "Tovi info: message version 1\.4" 40 2
    wait_ctl "gpio 3: input" 10 atx
    [ "$(ctl log 2000 | grep -c "side pin 3: mode 1")" -ge 2 ] || fail "the pins were not set up again"
    shot connected
    stop
    ;;
*) fail "unknown case" ;;
esac
echo "PASS ($CASE)"
