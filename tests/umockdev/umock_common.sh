# shellcheck shell=bash
# Shared by the umockdev scripts (sourced after SIM is set): a private
# folder, tovi-sim with its own registry (the program's registry stays empty,
# so it finds the Tovi only through the devices), and a PulseAudio daemon
# without a sound card whose pipe source is named like the Tovi's input.
TMP="$(mktemp -d)"
SIM_PID="" PULSE_PID=""
umock_cleanup() {
    declare -F umock_cleanup_extra >/dev/null && umock_cleanup_extra
    [ -n "$PULSE_PID" ] && kill -TERM "$PULSE_PID" 2>/dev/null
    if [ -n "$SIM_PID" ]; then
        kill -TERM "$SIM_PID" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$SIM_PID" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$SIM_PID" 2>/dev/null
    fi
    [ -n "$PULSE_PID" ] && wait "$PULSE_PID" 2>/dev/null
    [ -n "${KEEP_TMP:-}" ] && echo "kept $TMP" || rm -rf "$TMP"
}
trap umock_cleanup EXIT
umock_fail() {
    echo "FAIL: $*"
    [ -s "$TMP/report" ] && { echo "--- bed report"; cat "$TMP/report"; }
    [ -s "$TMP/sim.err" ] && { echo "--- tovi-sim stderr"; tail -10 "$TMP/sim.err"; }
    [ -s "$TMP/pulse.log" ] && { echo "--- pulseaudio"; grep -v D-Bus "$TMP/pulse.log" | tail -10; }
    exit 1
}

export DBUS_SESSION_BUS_ADDRESS="unix:path=$TMP/no-session-bus"
export XDG_DATA_HOME="$TMP/data"
export ZT_SIM_REGISTRY="$TMP/empty"
mkdir -m 700 "$TMP/empty" "$TMP/run"

# Starts tovi-sim (extra options in $@) and sets ID.
umock_start_sim() {
    "$SIM" --runtime-dir "$TMP/run" "$@" 2>"$TMP/sim.err" &
    SIM_PID=$!
    for _ in $(seq 100); do
        ID="$(basename "$(ls "$TMP/run/devices/"*.json 2>/dev/null | head -1)" .json)"
        [ -n "$ID" ] && return 0
        sleep 0.1
    done
    umock_fail "tovi-sim did not start"
}

# Starts PulseAudio with a null sink and a pipe source "Tovi (ID)"; the
# program finds it as SDL's recording device of that name. TONE_FIFO is the
# source's input.
umock_start_pulse() {
    command -v pulseaudio >/dev/null || umock_fail "pulseaudio is not installed"
    export XDG_RUNTIME_DIR="$TMP/xdg" PULSE_RUNTIME_PATH="$TMP/xdg/pulse"
    mkdir -m 700 -p "$XDG_RUNTIME_DIR"
    export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native" SDL_AUDIODRIVER=pulseaudio
    TONE_FIFO="$TMP/tone.fifo"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
        --log-target=stderr --load="module-native-protocol-unix auth-anonymous=1" \
        --load="module-null-sink sink_name=played rate=48000" \
        --load="module-pipe-source source_name=tovi file=$TONE_FIFO format=s16le rate=48000 channels=2 source_properties=device.description='Tovi\ ($ID)'" \
        >"$TMP/pulse.log" 2>&1 &
    PULSE_PID=$!
    for _ in $(seq 100); do
        pactl list sources short 2>/dev/null | grep -q tovi && return 0
        kill -0 "$PULSE_PID" 2>/dev/null || break
        sleep 0.1
    done
    umock_fail "PulseAudio did not start"
}
