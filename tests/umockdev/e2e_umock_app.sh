#!/usr/bin/env bash
# The program as a user with a Tovi runs it, against tovi-sim shown through
# umockdev: found through sysfs, connected on /dev/ttyUSB0 and /dev/video0,
# the EDID set on /dev/hidraw0, audio from a PulseAudio input named like the
# Tovi's. ctest runs this on a private X server (scripts/with-xvfb.sh).
#   e2e_umock_app.sh CASE BED PROGRAM TOVI_SIM
# CASE: connect | audio | unplug | baud | mjpeg | denied
set -uo pipefail
CASE="$1" BED="$2" PROGRAM="$3" SIM="$4"
APP="$BED"

. "$(dirname "$0")/../e2e_common.sh"
# The program's registry stays empty: the Tovi is found only through the devices.
export ZT_SIM_REGISTRY="$TMP/empty"
mkdir -m 700 "$ZT_SIM_REGISTRY" "$ZT_SIM_REGISTRY/devices"
PULSE_PID=""
. "$(dirname "$0")/umock_common.sh"
ctl() { "$SIM" ctl --runtime-dir "$SIM_RUN" "$@"; }
PAREC_PID=""
e2e_cleanup_extra() {
    [ -n "$PAREC_PID" ] && kill "$PAREC_PID" 2>/dev/null
    umock_stop_pulse
}
e2e_fail_extra() {
    [ -s "$TMP/report" ] && { echo "--- bed report"; tail -30 "$TMP/report"; }
    [ -s "$TMP/pulse.log" ] && { echo "--- pulseaudio"; grep -v D-Bus "$TMP/pulse.log" | tail -5; }
}
reported() { grep -qxE -- "$1" "$TMP/report" 2>/dev/null; }
wait_report() {
    for _ in $(seq $(($2 * 10))); do reported "$1" && return 0; sleep 0.1; done
    fail "the program never asked /$1/ of the devices within $2 s"
}

start_app() {
    write_settings '  "general": {"autoConnect": true},
  "device": {"video.syncTargetResolution": true},
  "logging": {"category.System.level": 1, "category.CommPort.level": 1}'
    launch_app --id "$ID" --sim-registry "$SIM_RUN" --report "$TMP/report" --audio-fifo "$TONE_FIFO" \
        --control "$TMP/bed.ctl" "$@" -- ${RUN_AS:-} "$PROGRAM"
    wait_log "Starting\.\.\." 30
}
bed() { echo "$1" >"$TMP/bed.ctl"; }

expect_connection() {
    local nth="${1:-1}"
    wait_log "Find 1 Tovi device\(s\), status: 1" 30 "$nth"
    wait_log "$OPENED" 30 "$nth"
    wait_log "Audio input device was opened" 30 "$nth"
    wait_log "$CONNECTED" 30 "$nth"
    wait_log "$INFO" 30 "$nth"
}
# The window shows the Tovi's console: its blue background (a colour the
# program's own interface never uses) fills much of the display.
expect_picture() {
    local cover=0
    for _ in $(seq 100); do
        shot picture
        cover="$(convert "$TMP/picture.png" -fuzz 8% -fill white -opaque 'srgb(16,24,87)' -fill black +opaque white \
            -format '%[fx:mean]' info:)"
        awk -v c="$cover" 'BEGIN { exit !(c > 0.3) }' && return 0
        sleep 0.2
    done
    fail "the window does not show the Tovi's console (its background covers $cover of the display)"
}

umock_start_sim --tone 1000
umock_start_pulse
OPENED="The serial port '/dev/ttyUSB0' is opened"
CONNECTED="Video capture device was opened, name: $ID, format: [0-9]+, 1920x1080"
INFO="Tovi info: message version 1\.4"

case "$CASE" in
connect)
    start_app
    find_window
    expect_connection 1
    # The session's line: 2 Mbaud through BOTHER, 8N1, RTS/CTS.
    wait_report "tty-set ospeed=2000000 ispeed=2000000 bother=1 csize=8 parenb=0 cstopb=0 crtscts=1" 5
    wait_log "EDID set to: 10" 10
    wait_report "hid-set 10" 5
    reported "video-format YUYV 1920x1080" || fail "the camera was not opened as YUYV 1920x1080"
    wait_ctl "config: log level" 10 log 200
    for _ in $(seq 150); do
        [ "$(ctl log 1000 | grep -c "rx Ping kind 2")" -ge 3 ] && break
        sleep 0.1
    done
    [ "$(ctl log 1000 | grep -c "rx Ping kind 2")" -ge 3 ] || fail "fewer than 3 keep-alive pings in 15 s"
    expect_picture
    [ -n "${UMOCK_HOLD:-}" ] && sleep "$UMOCK_HOLD"
    stop_app
    [ "$(ctl log 1000 | grep -c "rx Disconnect")" = 2 ] || fail "tovi-sim did not get both Disconnect messages"
    reported "video-stream off" || fail "the camera was left streaming"
    ;;
audio)
    # What the program plays reaches the null sink; its monitor is recorded.
    parec -d played.monitor --raw --format=s16le --rate=48000 --channels=2 >"$TMP/played.raw" &
    PAREC_PID=$!
    start_app
    find_window
    expect_connection 1
    # The marker: the Tovi's 1 kHz tone, once it plays, stops for 1.5 s and comes back.
    heard() {
        local deadline=$((SECONDS + 30))
        while [ $SECONDS -le $deadline ]; do
            "$(dirname "$0")/find_marker.py" "$TMP/played.raw" 1000 "$1" >"$TMP/marker" && return 0
            sleep 0.2
        done
        return 1
    }
    heard 0 || fail "the tone never reached the sink: $(cat "$TMP/marker")"
    ctl audio silence >/dev/null || fail "audio silence refused"
    sleep 1.5
    ctl audio tone >/dev/null || fail "audio tone refused"
    heard 0.8 || fail "the marker never reached the sink: $(cat "$TMP/marker")"
    stop_app
    ;;
unplug)
    start_app
    find_window
    expect_connection 1
    # The cable comes out: the Tovi loses power, its nodes and sysfs entries go.
    ctl unplug >/dev/null || fail "unplug refused"
    bed unplug
    umock_unplug_audio
    wait_log "To disconnect Tovi" 20
    wait_log "The serial port is closed" 20
    wait_log "Find 0 Tovi device\(s\), status: 0" 20
    # And back in.
    ctl replug >/dev/null || fail "replug refused"
    wait_ctl "plugged: yes" 10 status
    umock_plug_audio
    bed replug
    expect_connection 2
    expect_picture
    stop_app
    ;;
baud)
    # A bridge whose driver refuses 2 Mbaud: the session does not come up,
    # says why, and leaves the camera and the audio input closed.
    start_app --refuse-custom-baud
    wait_log "Failed to open serial port /dev/ttyUSB0" 30
    reported "tty-set ospeed=2000000 .*" || fail "the program never asked for 2 Mbaud"
    reported "video-stream on" && fail "the camera was started although the port did not open"
    [ "$(count "$INFO")" = 0 ] || fail "an information report arrived through a port that did not open"
    stop_app
    ;;
mjpeg)
    # A camera that offers MJPEG alone: decoded into the same picture.
    start_app --mjpeg-only
    find_window
    expect_connection 1
    reported "video-format MJPG 1920x1080" || fail "the camera was not opened as MJPEG 1920x1080"
    expect_picture
    stop_app
    ;;
denied)
    # The camera's node refused to this user: the access message names it
    # and the udev rule, and no Tovi is formed. (Without the audio input:
    # audio without a camera restarts SDL's audio, which leaks inside SDL.)
    umock_unplug_audio
    RUN_AS="setpriv --bounding-set=-dac_override,-dac_read_search --" start_app --denied-camera
    wait_log "No permission to open /dev/video0" 30
    wait_log "Find 0 Tovi device\(s\), status: 3" 30 3
    [ "$(count "No permission to open /dev/video0")" = 1 ] || fail "the access message was repeated"
    [ "$(count "$OPENED")" = 0 ] || fail "the port was opened without a camera"
    stop_app
    ;;
*)
    fail "unknown case $CASE"
    ;;
esac
echo "PASS ($CASE)"
