#!/usr/bin/env bash
# Scripts driving the real program with tovi-sim through `zorvanetovi ctl`
# only (ctest runs this on a private X server, scripts/with-xvfb.sh): what the program reads on the
# target's screen, what tovi-sim received, exit codes and JSON answers.
#   e2e_ctl.sh CASE PROGRAM TOVI_SIM
# CASE: drive   log in on the target, run a command, screenshot, pointer and
#               keys, power-cycle through ATX, the virtual disk, recording
#       hostile another user's connection, an endless line, a disconnect
#               mid-request: the program goes on answering
# Every wait is bounded and generous (a loaded machine).
set -uo pipefail
CASE="$1" APP="$2" SIM="$3"

. "$(dirname "$0")/../e2e_common.sh"

export XDG_RUNTIME_DIR="$TMP/xdg"
mkdir -m 700 "$XDG_RUNTIME_DIR"
SOCKET="$XDG_RUNTIME_DIR/zorvanetovi/control"

# zt ARGS: the client, its output in $TMP/out and $TMP/err, its status in $?.
zt() { "$APP" ctl "$@" >"$TMP/out" 2>"$TMP/err"; }
# expect STATUS ARGS: the client must end with STATUS.
expect() {
    local want="$1"
    shift
    zt "$@"
    local got=$?
    [ "$got" = "$want" ] || fail "ctl $* ended with $got, not $want (out: $(head -c 300 "$TMP/out"); err: $(cat "$TMP/err"))"
}
# json EXPR: a Python expression over the answer `a` of the last --json call.
json() { python3 -c "import json,sys; a=json.load(open(sys.argv[1])); print($1)" "$TMP/out"; }
e2e_fail_extra() {
    echo "--- last ctl output"; head -c 2000 "$TMP/out" 2>/dev/null; cat "$TMP/err" 2>/dev/null
    echo "--- target screen"; ctl screen 2>/dev/null
}

# The program first, without a Tovi: commands that need one say so at once.
mkdir -p "$TMP/videos"
write_settings '  "general": {"autoConnect": true},
  "device": {"video.refreshRate": 30, "audio.mute": true},
  "path": {"videosFolder": "'"$TMP/videos"'"},
  "atxControl": {"enabled": true, "resetButton": true, "buttonDurationMs": 100}'
launch_app
wait_log "Control socket: " 40
[ "$(stat -c %a "$SOCKET")" = 600 ] || fail "socket mode $(stat -c %a "$SOCKET")"
[ "$(stat -c %a "$(dirname "$SOCKET")")" = 700 ] || fail "folder mode"
expect 3 type hello
grep -q "no Tovi" "$TMP/err" || fail "no reason given: $(cat "$TMP/err")"
expect 0 status --json
[ "$(json 'a["result"]["connected"]')" = False ] || fail "connected without a Tovi"
expect 2 key ctrl+nothing

start_sim
for _ in $(seq 400); do
    zt status --json && [ "$(json 'a["result"]["connected"]')" = True ] && break
    sleep 0.1
done
[ "$(json 'a["result"]["connected"]')" = True ] || fail "the Tovi never connected"
[ -n "$(json 'a["result"]["tovi"]["id"]')" ] || fail "no Tovi id in the status"

case "$CASE" in
drive)
    expect 0 power reset
    expect 0 wait-text '^login:' --timeout 90
    printf 'root\n' | "$APP" ctl type - || fail "type - failed"
    expect 0 wait-text '^Password:' --timeout 60
    expect 0 type secret
    expect 0 key Enter
    expect 0 wait-text '@zotsim' --timeout 60
    expect 0 type 'echo ctl-says-hello'
    expect 0 key Enter
    expect 0 wait-text '^ctl-says-hello$' --timeout 60
    [ "$(cat "$TMP/out")" = ctl-says-hello ] || fail "matched line: $(cat "$TMP/out")"
    ctl screen | grep -q '^user@zotsim:~\$ echo ctl-says-hello$' || fail "the target did not get the command"
    [ "$(ctl keyboard | sed -n 's/.*held \([0-9]*\).*/\1/p')" = 0 ] || fail "keys left held: $(ctl keyboard)"
    expect 0 text --region 0,39,960,78 --json
    json 'a["result"]["text"]' | grep -q "ZotSim" || fail "region text: $(cat "$TMP/out")"
    expect 1 wait-text 'never-on-this-screen' --timeout 1

    # A screenshot at the frame's full size.
    expect 0 status --json
    size="$(json '"%dx%d" % (a["result"]["video"]["width"], a["result"]["video"]["height"])')"
    expect 0 screenshot "$TMP/shot.png"
    png="$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print("%dx%d" % struct.unpack(">II", d[16:24]))' "$TMP/shot.png")" ||
        fail "not a PNG"
    [ "$png" = "$size" ] || fail "screenshot $png, video $size"
    [ -n "${SHOT_DIR:-}" ] && cp "$TMP/shot.png" "$SHOT_DIR/ctl-screenshot.png"

    # Pointer and keys, as the target received them.
    before="$(ctl mouse)"
    expect 0 mouse move 300 -40
    expect 0 mouse click right
    expect 0 mouse scroll 3
    after="$(ctl mouse)"
    presses() { sed -n 's/.*presses \([0-9]*\).*/\1/p' <<<"$1"; }
    wheel() { sed -n 's/.*wheel \(-*[0-9]*\).*/\1/p' <<<"$1"; }
    [ "$(presses "$after")" -gt "$(presses "$before")" ] || fail "no click: $before / $after"
    [ "$(wheel "$after")" != "$(wheel "$before")" ] || fail "no scroll: $before / $after"
    [ "$(sed -n 's/.*buttons \(0x[0-9A-F]*\).*/\1/p' <<<"$after")" = 0x00 ] || fail "button held: $after"
    downs() { ctl keyboard | sed -n 's/.*key-downs \([0-9]*\).*/\1/p'; }
    keys="$(downs)"
    expect 0 key ctrl+alt+Delete F2 super+r
    [ "$(downs)" -ge $((keys + 6)) ] || fail "key combinations: $keys -> $(downs)"
    [ "$(ctl keyboard | sed -n 's/.*held \([0-9]*\).*/\1/p')" = 0 ] || fail "keys left held"

    # Power-cycle through ATX: off and on wait for the power LED.
    expect 0 power off --timeout 30
    ctl atx | grep -q "^power: off" || fail "the target is still on: $(ctl atx)"
    expect 0 leds --json
    [ "$(json 'a["result"]["power"]')" = off ] || fail "LEDs: $(cat "$TMP/out")"
    expect 0 power on --timeout 30
    expect 0 wait-text '^login:' --timeout 90
    expect 0 power press 20

    # The virtual disk: into the image, listed, back out, mounted.
    head -c 5000 /dev/urandom >"$TMP/data.bin"
    expect 0 disk put "$TMP/data.bin" /DATA.BIN
    expect 0 disk ls /
    grep -q "DATA.BIN" "$TMP/out" || fail "not listed: $(cat "$TMP/out")"
    expect 0 disk get /DATA.BIN "$TMP/back.bin"
    cmp -s "$TMP/data.bin" "$TMP/back.bin" || fail "the file came back different"
    expect 1 disk get /MISSING.TXT "$TMP/missing"
    expect 0 disk mount
    expect 0 disk status --json
    [ "$(json 'a["result"]["mounted"]')" = True ] || fail "not mounted"
    expect 1 disk put "$TMP/data.bin" /OTHER.BIN
    expect 0 disk unmount

    # Recording, where the recorder extension is built.
    zt record start
    status=$?
    if [ "$status" = 0 ]; then
        expect 0 status --json
        [ "$(json 'a["result"]["recording"]')" = True ] || fail "not recording"
        sleep 1
        expect 0 record stop
        ls "$TMP/videos" | grep -q . || fail "no recording file"
    else
        [ "$status" = 3 ] || fail "record start ended with $status: $(cat "$TMP/err")"
    fi
    ;;
hostile)
    # An endless line is refused with a usage answer; a client that goes
    # away mid-request is forgotten.
    python3 - "$SOCKET" <<'PY' || fail "hostile clients"
import json, socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
try:
    for _ in range(64):
        s.sendall(b"x" * 65536)
except (BrokenPipeError, ConnectionResetError):
    pass
answer = b""
while not answer.endswith(b"\n"):
    chunk = s.recv(4096)
    if not chunk:
        break
    answer += chunk
assert json.loads(answer)["code"] == 2, answer
h = socket.socket(socket.AF_UNIX)
h.connect(sys.argv[1])
h.sendall(b'{"v":1,"cmd":"sta')
h.close()
PY
    expect 0 status
    # Another user: the folder keeps it out; with the folder and socket
    # opened up, the peer check still refuses it.
    # (Only where that user may run the program at all: a clone in a
    # private home folder keeps it out before any socket is reached.)
    if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null &&
        setpriv --reuid=65534 --regid=65534 --clear-groups "$APP" --version >/dev/null 2>&1; then
        other() { setpriv --reuid=65534 --regid=65534 --clear-groups "$APP" ctl --socket "$SOCKET" "$@"; }
        other status >"$TMP/out" 2>"$TMP/err" && fail "another user got in"
        chmod 711 "$TMP" "$XDG_RUNTIME_DIR" "$(dirname "$SOCKET")"
        chmod 666 "$SOCKET"
        other status >"$TMP/out" 2>"$TMP/err"
        got=$?
        chmod 700 "$TMP" "$XDG_RUNTIME_DIR" "$(dirname "$SOCKET")"
        chmod 600 "$SOCKET"
        [ "$got" = 3 ] || fail "another user's client ended with $got"
        grep -q "other users are refused" "$TMP/err" || fail "no refusal: $(cat "$TMP/err")"
        wait_log "Control socket: refused a connection of user 65534" 10
    else
        echo "not root, or the program out of another user's reach: another user's connection is covered by the unit test only"
    fi
    expect 0 status --json
    [ "$(json 'a["result"]["connected"]')" = True ] || fail "the program stopped answering"
    ;;
*)
    fail "unknown case $CASE"
    ;;
esac
kill -0 "$APP_PID" 2>/dev/null || fail "the program ended"
stop_app
[ -e "$SOCKET" ] && fail "the socket was left behind"
echo "PASS ($CASE)"
