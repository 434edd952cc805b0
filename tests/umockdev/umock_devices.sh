#!/bin/bash
# The program's Linux device paths against tovi-sim shown through umockdev:
# sysfs discovery, /dev/ttyUSB0, /dev/hidraw0, /dev/video0 and a PulseAudio
# input named like the Tovi's.
#   umock_devices.sh CASE BED SIM TEST
# CASE: devices (YUYV and MJPEG offered) | mjpeg (MJPEG only) | replay (the
#       description the bed wrote, read back by umockdev's own tool and
#       replayed as a user's recording would be)
set -u
CASE="$1" BED="$2" SIM="$3" TEST="$4"
TMP="$(mktemp -d)"
SIM_PID="" PULSE_PID=""
cleanup() {
    umock_stop_pulse
    [ -n "$SIM_PID" ] && { kill -TERM "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null; }
    [ -n "${KEEP_TMP:-}" ] && echo "kept $TMP" || rm -rf "$TMP"
}
trap cleanup EXIT
fail() {
    echo "FAIL ($CASE): $*"
    [ -s "$TMP/report" ] && { echo "--- bed report"; cat "$TMP/report"; }
    [ -s "$TMP/sim.err" ] && { echo "--- tovi-sim stderr"; tail -10 "$TMP/sim.err"; }
    exit 1
}
export DBUS_SESSION_BUS_ADDRESS="unix:path=$TMP/no-session-bus"
export XDG_DATA_HOME="$TMP/data"
export ZT_SIM_REGISTRY="$TMP/empty"
mkdir -m 700 "$ZT_SIM_REGISTRY" "$ZT_SIM_REGISTRY/devices"
. "$(dirname "${BASH_SOURCE[0]}")/umock_common.sh"

umock_start_sim
umock_start_pulse
extra=()
[ "$CASE" = mjpeg ] && { extra+=(--mjpeg-only); export ZT_UMOCK_MJPEG_ONLY=1; }
if [ "$CASE" = replay ]; then
    "$BED" --id "$ID" --sim-registry "$SIM_RUN" --report "$TMP/report" --description "$TMP/tovi.umockdev" -- true ||
        fail "the bed did not run"
    name="$(umockdev-run -d "$TMP/tovi.umockdev" -- cat /sys/class/video4linux/video0/name)"
    [ "$name" = "Tovi ($ID)" ] || fail "umockdev-run read the camera's name as '$name'"
    hid="$(umockdev-run -d "$TMP/tovi.umockdev" -- cat /sys/class/hidraw/hidraw0/device/uevent)"
    grep -qx "HID_ID=0003:0000345F:00002130" <<<"$hid" || fail "umockdev-run read the HID device as: $hid"
    extra+=(--replay "$TMP/tovi.umockdev")
fi
ZT_UMOCK_REPORT="$TMP/report" ZT_UMOCK_ID="$ID" \
    "$BED" --id "$ID" --sim-registry "$SIM_RUN" --report "$TMP/report" --audio-fifo "$TONE_FIFO" "${extra[@]}" -- "$TEST" ||
    fail "the device test failed"
