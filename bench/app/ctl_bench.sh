#!/usr/bin/env bash
# Measures the control socket with the program and tovi-sim on a private
# Xvfb display (1080p30 streaming):
#  - `status` round trips on one connection (median, p99) and whole
#    `zorvanetovi ctl status` runs, process start included (median);
#  - `type` of 1000 characters typed here as keyboard reports (a British
#    layout: host typing, the costlier of the two paste ways): wall time
#    until the last report is out and the program's CPU for it (the paste
#    path itself: compare with zt_paste_bench);
#  - the program's CPU per second with no client, and while a wait-text
#    that never matches polls the screen (readings at most every 300 ms).
#   bench/app/ctl_bench.sh [BUILD_DIR] [ROUND_TRIPS]
# Target: status round trip below 5 ms.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${1:-$ROOT/build}"
TRIPS="${2:-500}"
APP="$BUILD/app/zorvanetovi"
SIM="$BUILD/sim/tovi-sim"
[ -x "$APP" ] && [ -x "$SIM" ] || { echo "bench: build zorvanetovi and tovi-sim first" >&2; exit 1; }
HZ="$(getconf CLK_TCK)"

TMP="$(mktemp -d)"
XVFB_PID="" APP_PID="" SIM_PID=""
cleanup() {
    [ -n "$APP_PID" ] && kill -KILL "$APP_PID" 2>/dev/null
    [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "$TMP"
}
trap cleanup EXIT

exec 3>"$TMP/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 50); do [ -s "$TMP/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$TMP/display")"
export SDL_AUDIODRIVER=dummy
export DBUS_SESSION_BUS_ADDRESS="unix:path=$TMP/no-session-bus"
export XDG_DATA_HOME="$TMP/data" XDG_RUNTIME_DIR="$TMP/xdg" ZT_SIM_REGISTRY="$TMP/run"
mkdir -m 700 "$XDG_RUNTIME_DIR" "$ZT_SIM_REGISTRY"
SOCKET="$XDG_RUNTIME_DIR/zorvanetovi/control"
PREF="$XDG_DATA_HOME/ZorvaneTovi/ZorvaneTovi"
mkdir -p "$PREF"
printf '{"settings": {"general": {"autoConnect": true}, "device": {"video.refreshRate": 30, "audio.mute": true}}}\n' \
    >"$PREF/ZorvaneTovi.cfg"

"$SIM" --runtime-dir "$ZT_SIM_REGISTRY" >/dev/null 2>&1 &
SIM_PID=$!
ZT_TEST_KEYBOARD_LAYOUT=gb "$APP" >/dev/null 2>&1 &
APP_PID=$!
for _ in $(seq 600); do
    "$APP" ctl --json status 2>/dev/null | grep -q '"connected":true' && break
    sleep 0.1
done
"$APP" ctl --json status | grep -q '"connected":true' || { echo "bench: no Tovi connected" >&2; exit 1; }
sleep 2

cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

python3 - "$SOCKET" "$TRIPS" <<'PY'
import json, socket, statistics, sys, time
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
f = s.makefile("rb")
times = []
for i in range(int(sys.argv[2])):
    t = time.perf_counter()
    s.sendall(json.dumps({"v": 1, "id": i, "cmd": "status"}).encode() + b"\n")
    answer = json.loads(f.readline())
    times.append((time.perf_counter() - t) * 1000)
    assert answer["code"] == 0
times.sort()
print("status round trip, one connection: median %.2f ms, p99 %.2f ms, max %.2f ms (%d trips)"
      % (statistics.median(times), times[int(len(times) * 0.99) - 1], times[-1], len(times)))
PY

whole=()
for _ in $(seq 50); do
    start=$(date +%s%N)
    "$APP" ctl status >/dev/null
    whole+=($(( ($(date +%s%N) - start) / 1000 )))
done
printf '%s\n' "${whole[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "zorvanetovi ctl status, whole command: median %.2f ms, p99 %.2f ms\n", a[int((NR + 1) / 2)] / 1000, a[int(NR * 0.99)] / 1000 }'

text="$(python3 -c 'import string; s=(string.ascii_letters + string.digits + " .,-")*20; print(s[:1000], end="")')"
before="$(cpu_ticks "$APP_PID")"
start=$(date +%s%N)
"$APP" ctl type "$text"
ms=$(( ($(date +%s%N) - start) / 1000000 ))
ticks=$(( $(cpu_ticks "$APP_PID") - before ))
reports="$("$SIM" ctl --runtime-dir "$ZT_SIM_REGISTRY" keyboard | sed -n 's/^reports \([0-9]*\).*/\1/p')"
echo "type of 1000 characters: ${ms} ms until sent, program CPU $(( ticks * 1000 / HZ )) ms ($reports keyboard reports at the target)"

idle_before="$(cpu_ticks "$APP_PID")"
sleep 5
idle=$(( $(cpu_ticks "$APP_PID") - idle_before ))
wait_before="$(cpu_ticks "$APP_PID")"
"$APP" ctl wait-text 'never-on-this-screen' --timeout 5 >/dev/null 2>&1 || true
waiting=$(( $(cpu_ticks "$APP_PID") - wait_before ))
echo "program CPU, streaming 1080p30: no client $(( idle * 1000 / HZ / 5 )) ms/s; during wait-text $(( waiting * 1000 / HZ / 5 )) ms/s"
