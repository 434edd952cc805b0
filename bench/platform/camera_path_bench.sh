#!/usr/bin/env bash
# The real camera path at 1080p60: the whole program (zt_drive_bench) finding
# and streaming tovi-sim through the umockdev test bed's V4L2 camera, once as
# YUYV and once as MJPEG (decoded on the capture thread), then the MJPEG
# decoders side by side (zt_mjpeg_decode_bench); the simulator's own path
# (shared memory) in the same run for comparison. Run under an X server:
#   scripts/with-xvfb.sh bench/platform/camera_path_bench.sh BUILD_DIR [seconds]
set -uo pipefail
BUILD="$(cd "$1" && pwd)" SECONDS_EACH="${2:-10}"
SIM="$BUILD/sim/tovi-sim" BED="$BUILD/tests/umockdev/zt-umock-bed"
TMP="$(mktemp -d)"
SIM_PID="" PULSE_PID=""
cleanup() {
    umock_stop_pulse
    [ -n "$SIM_PID" ] && { kill -TERM "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null; }
    rm -rf "$TMP"
}
trap cleanup EXIT
fail() { echo "camera_path_bench: $*"; exit 1; }
export ZT_SIM_REGISTRY="$TMP/empty"
mkdir -m 700 "$ZT_SIM_REGISTRY" "$ZT_SIM_REGISTRY/devices"
. "$(dirname "$0")/../../tests/umockdev/umock_common.sh"
[ -x "$BED" ] || fail "no $BED (libumockdev-dev missing at configure time?)"
umock_start_sim --video 1920x1080@60
umock_start_pulse

for format in YUYV MJPEG; do
    extra=()
    [ "$format" = MJPEG ] && extra+=(--mjpeg-only)
    echo "== camera offers ${format}"
    mkdir -p "$TMP/$format"
    ZT_DRIVE_BENCH_DEVICES="$TMP/$format" "$BED" --id "$ID" --sim-registry "$SIM_RUN" --report "$TMP/$format.report" \
        --audio-fifo "$TONE_FIFO" "${extra[@]}" -- "$BUILD/bench/input/zt_drive_bench" "$SECONDS_EACH" |
        grep -v "^key\|^  key\|wake after"
    fourcc=YUYV
    [ "$format" = MJPEG ] && fourcc=MJPG
    grep -q "video-format $fourcc" "$TMP/$format.report" || fail "the program did not take $format"
done
echo "== the simulator's shared memory, for comparison"
SDL_AUDIODRIVER=dummy "$BUILD/bench/input/zt_drive_bench" "$SECONDS_EACH" | grep -v "^key\|^  key\|wake after"
echo "== MJPEG decoders"
"$BUILD/bench/platform/zt_mjpeg_decode_bench" 300
