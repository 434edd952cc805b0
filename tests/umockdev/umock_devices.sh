#!/bin/bash
# The program's Linux device paths against tovi-sim shown through umockdev:
# sysfs discovery, /dev/ttyUSB0, /dev/hidraw0, /dev/video0 and a PulseAudio
# input named like the Tovi's.
#   umock_devices.sh CASE BED SIM TEST
# CASE: devices (YUYV and MJPEG offered) | mjpeg (MJPEG only)
set -u
CASE="$1" BED="$2" SIM="$3" TEST="$4"
HERE="$(dirname "${BASH_SOURCE[0]}")"
. "$HERE/umock_common.sh"

umock_start_sim
umock_start_pulse
extra=()
[ "$CASE" = mjpeg ] && { extra+=(--mjpeg-only); export ZT_UMOCK_MJPEG_ONLY=1; }
ZT_UMOCK_REPORT="$TMP/report" ZT_UMOCK_ID="$ID" \
    "$BED" --id "$ID" --sim-registry "$TMP/run" --report "$TMP/report" "${extra[@]}" -- "$TEST" \
    || { echo "--- bed report"; cat "$TMP/report"; exit 1; }
