# shellcheck shell=bash
# Shared by the umockdev scripts (sourced after TMP, SIM and the cleanup are
# set up): tovi-sim with a registry of its own (the program's registry stays
# empty, so it finds the Tovi only through the devices) and a PulseAudio
# daemon without a sound card whose pipe source is named like the Tovi's
# input. PULSE_PID and SIM_PID are for the caller's cleanup.
SIM_RUN="$TMP/simrun"
mkdir -m 700 -p "$SIM_RUN"
umock_stop_pulse() {
    [ -n "${PULSE_PID:-}" ] || return 0
    kill -TERM "$PULSE_PID" 2>/dev/null
    wait "$PULSE_PID" 2>/dev/null
    PULSE_PID=""
}

# Starts tovi-sim (extra options in $@) and sets ID.
umock_start_sim() {
    "$SIM" --runtime-dir "$SIM_RUN" "$@" >"$TMP/sim.out" 2>"$TMP/sim.err" &
    SIM_PID=$!
    for _ in $(seq 100); do
        ID="$(basename "$(ls "$SIM_RUN/devices/"*.json 2>/dev/null | head -1)" .json)"
        [ -n "$ID" ] && return 0
        sleep 0.1
    done
    fail "tovi-sim did not start"
}

# Starts PulseAudio with a null sink and a pipe source "Tovi (ID)"; the
# program finds it as SDL's recording device of that name. TONE_FIFO is the
# source's input.
umock_start_pulse() {
    command -v pulseaudio >/dev/null || fail "pulseaudio is not installed"
    export XDG_RUNTIME_DIR="$TMP/xdg" PULSE_RUNTIME_PATH="$TMP/xdg/pulse"
    mkdir -m 700 -p "$XDG_RUNTIME_DIR"
    export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native" SDL_AUDIODRIVER=pulseaudio
    TONE_FIFO="$TMP/tone.fifo"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
        --log-target=stderr --load="module-native-protocol-unix auth-anonymous=1" \
        --load="module-null-sink sink_name=played rate=48000" >"$TMP/pulse.log" 2>&1 &
    PULSE_PID=$!
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && break
        kill -0 "$PULSE_PID" 2>/dev/null || break
        sleep 0.1
    done
    umock_plug_audio
}
# The Tovi's audio input appears (plugged in) and goes away (unplugged).
umock_plug_audio() {
    pactl load-module module-pipe-source source_name=tovi file="$TONE_FIFO" format=s16le rate=48000 channels=2 \
        "source_properties=\"device.description='Tovi ($ID)'\"" >/dev/null ||
        fail "PulseAudio did not take the pipe source: $(grep -v D-Bus "$TMP/pulse.log" | tail -3)"
}
umock_unplug_audio() {
    pactl unload-module module-pipe-source || fail "the pipe source did not go away"
}
