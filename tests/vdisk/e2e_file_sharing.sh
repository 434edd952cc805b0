#!/usr/bin/env bash
# File sharing with the real program and tovi-sim as the target, as a person
# uses it (ctest runs this on its own Xvfb): the menu, the dialog's browsers
# and buttons clicked with xdotool where the program says they are
# (ZT_TEST_UI_MAP); the target's side through `tovi-sim ctl disk ...`; the
# image checked afterwards with zt-vdisk, mtools and fsck.fat.
#   e2e_file_sharing.sh CASE PROGRAM TOVI_SIM ZT_VDISK
# CASE: share | kill | unplug
# Every wait is bounded and generous (a loaded machine).
set -uo pipefail
CASE="$1" APP="$2" SIM="$3" VDISK="$4"

. "$(dirname "$0")/../e2e_common.sh"
IMG="$PREF/vdisk.img"
HOST="$TMP/host"
e2e_fail_extra() { echo "--- controls"; cat "$ZT_TEST_UI_MAP" 2>/dev/null; }
# Waits until the target reads the drive's root folder.
wait_drive() {
    local out
    for _ in $(seq 100); do
        out="$(ctl disk ls / 2>&1)" && ! grep -q '^error' <<<"$out" && return 0
        sleep 0.1
    done
    fail "the target never read the drive: $out"
}
# The image is consistent: fsck.fat finds nothing to repair. The FAT volume
# starts where the partition table says (mtools and fsck.fat want offsets).
volume_offset() {
    local sector
    sector="$("$VDISK" info "$IMG" | sed -n 's/^volume: .* at sector \([0-9]*\)$/\1/p')"
    [ -n "$sector" ] && echo $((sector * 512))
}
fsck_clean() {
    local off
    off="$(volume_offset)"
    [ -n "$off" ] || fail "zt-vdisk info found no volume: $("$VDISK" info "$IMG" 2>&1)"
    dd if="$IMG" of="$TMP/volume.img" bs=512 skip=$((off / 512)) status=none
    fsck.fat -n "$TMP/volume.img" >"$TMP/fsck.out" 2>&1 || fail "fsck.fat -n: $(cat "$TMP/fsck.out")"
}
vdisk_get() { # path in the volume
    rm -f "$TMP/got"
    "$VDISK" get "$IMG" "$1" "$TMP/got" >/dev/null 2>&1 && cat "$TMP/got"
}
mtools_get() { # path in the volume, e.g. ::/DIR/FILE.TXT
    local off
    off="$(volume_offset)"
    MTOOLS_SKIP_CHECK=1 mtype -i "$IMG@@$off" "$1"
}

start() {
    start_sim --baud 2000000
    mkdir -p "$HOST"
    write_settings '  "general": {"autoConnect": true},
  "device": {"video.refreshRate": 30, "audio.mute": true},
  "vDisk": {"lastHostFolder": "'"$HOST"'"}'
    launch_app
    wait_log "Tovi info: message version 1\.4" 40
    find_window
    ui_wait Menu 20
}
open_dialog() {
    ui_menu Advanced "File Sharing (Experimental)"
    ui_wait "window/File Sharing (Experimental)" 10
    ui_wait "Mount to Target" 10
}
# Mounts with one click (the program asks the Tovi again when its first
# answer is slow to come).
mount() {
    ui_click "Mount to Target"
    wait_log "Virtual disk was inserted to the device" 10 "${1:-1}"
}
unmount() {
    ui_click "Unmount from Target"
    wait_log "Virtual disk was ejected from the device" 10 "${1:-1}"
    ui_wait "Mount to Target" 10
}

# A file of every byte value, larger than one request and one cluster.
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 97 + b"end\n")' >"$TMP/source.bin"
mkdir -p "$HOST"
cp "$TMP/source.bin" "$HOST/data.bin"

case "$CASE" in
share)
    start
    open_dialog
    shot dialog
    # Copy into the image through the dialog: select, ">>".
    ui_click "HostFileDialog/data.bin"
    ui_click ">>"
    ui_wait "VDiskFileDialog/data.bin" 20
    # Copying again asks before overwriting; "  No  " keeps the image as it is.
    ui_click "HostFileDialog/data.bin"
    ui_click ">>"
    ui_wait "window/Confirm Overwrite" 5
    ui_click "No"
    ui_wait_gone "No" 5
    # A quick key press in a text field counts once (its press and release
    # come between two frames): "Docz", Backspace, "s" makes "Docs".
    ui_click "vDisk/new folder"
    ui_wait "window/New Directory Name" 5
    xdotool type --delay 30 "Docz"
    xdotool key BackSpace
    xdotool type --delay 30 "s"
    ui_click "Yes"
    ui_wait "VDiskFileDialog/[Docs]" 10

    # Mount: the target reads the file through the protocol, byte for byte.
    mount
    ui_wait "Unmount from Target" 5
    wait_ctl "data.bin" 20 disk ls /
    ctl disk get /data.bin >"$TMP/read.bin" || fail "disk get failed"
    cmp "$TMP/source.bin" "$TMP/read.bin" || fail "the target read other bytes than were copied in"

    # The target writes a file and a folder.
    ctl disk mkdir /FROMTGT | grep -q '^error' && fail "disk mkdir refused"
    ctl disk put /FROMTGT/NOTE.TXT written-by-the-target | grep -q '^error' && fail "disk put refused"
    ctl disk put /TOP.TXT top-level | grep -q '^error' && fail "disk put refused"
    unmount
    shot unmounted
    # The dialog's image side sees them again after the unmount.
    ui_wait "VDiskFileDialog/[FROMTGT]" 10
    ui_wait "VDiskFileDialog/TOP.TXT" 10

    # Read back with zt-vdisk and with mtools; fsck.fat finds nothing.
    [ "$(vdisk_get /FROMTGT/NOTE.TXT)" = written-by-the-target ] ||
        fail "zt-vdisk reads: $(vdisk_get /FROMTGT/NOTE.TXT)"
    [ "$(mtools_get ::/TOP.TXT)" = top-level ] || fail "mtools reads: $(mtools_get ::/TOP.TXT 2>&1)"
    [ "$(mtools_get ::/FROMTGT/NOTE.TXT)" = written-by-the-target ] || fail "mtools: the folder's file"
    fsck_clean

    # Copy out of the image through the dialog, into the host folder.
    ui_click "VDiskFileDialog/TOP.TXT"
    ui_click "<<"
    for _ in $(seq 100); do [ -f "$HOST/TOP.TXT" ] && break; sleep 0.1; done
    [ "$(cat "$HOST/TOP.TXT" 2>/dev/null)" = top-level ] || fail "copy out of the image: $(ls "$HOST")"
    stop_app
    ;;
kill)
    start
    open_dialog
    mount
    wait_drive
    # SIGKILL right after the target's write was acknowledged: the data is in
    # the image.
    ctl disk put /KEEP.TXT kept-after-sigkill | grep -q '^error' && fail "disk put refused"
    kill -KILL "$APP_PID"
    wait "$APP_PID" 2>/dev/null
    APP_PID=""
    [ "$(vdisk_get /KEEP.TXT)" = kept-after-sigkill ] ||
        fail "after SIGKILL zt-vdisk reads: $(vdisk_get /KEEP.TXT)"
    fsck_clean
    ;;
unplug)
    start
    open_dialog
    mount
    wait_drive
    ctl disk put /BEFORE.TXT before-unplug | grep -q '^error' && fail "disk put refused"
    # Unplugged while mounted: the session ends, the image is consistent,
    # the open dialog takes it back (its list shows what the target wrote)
    # and offers mounting again once the Tovi is back.
    ctl unplug >/dev/null || fail "unplug refused"
    wait_log "Virtual disk was ejected from the device" 20
    wait_log "The serial port is closed" 20
    ui_wait "VDiskFileDialog/BEFORE.TXT" 10
    ui_wait "vDisk/new folder" 5
    [ "$(vdisk_get /BEFORE.TXT)" = before-unplug ] || fail "the write before the unplug is lost"
    fsck_clean
    ctl replug >/dev/null || fail "replug refused"
    wait_log "Tovi info: message version 1\.4" 40 2
    ui_wait "Mount to Target" 10
    mount 2
    wait_ctl "BEFORE.TXT" 20 disk ls /
    # Quitting while mounted ejects the disk first: the Tovi hears the
    # ejection (a 2-byte command) before the session's Disconnect messages.
    stop_app
    ctl log 400 | grep -E "rx (MscDiskControl|Disconnect) " >"$TMP/order"
    before="$(awk '/rx Disconnect/ { if (!run) { mark = prev; run = 1 } next } { run = 0; prev = $0 } END { print mark }' "$TMP/order")"
    [[ "$before" == *"rx MscDiskControl"*", 2 bytes"* ]] || fail "not ejected before quitting: $(tail -5 "$TMP/order")"
    ;;
*) fail "unknown case" ;;
esac
echo "PASS ($CASE)"
