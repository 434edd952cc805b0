#!/usr/bin/env bash
# ATX control and firmware update with the real program and tovi-sim, as a
# person would use them (ctest runs this on its own Xvfb): clicks on the
# window with xdotool, what the simulated Tovi received through its control
# commands, the program's log for what it did.
#   e2e_gpio_firmware.sh CASE PROGRAM TOVI_SIM ZT_FWEMBED
# CASE: setup | power | flash | faults | refused
# Every wait is bounded and generous (a loaded machine).
set -uo pipefail
CASE="$1" APP="$2" SIM="$3" FWEMBED="$4"

. "$(dirname "$0")/../../e2e_common.sh"

start() {
    start_sim --baud 2000000
    write_settings '  "general": {"autoConnect": true},
  "device": {"video.refreshRate": 30, "audio.mute": true},
  "atxControl": {"enabled": true, "resetButton": true, "buttonDurationMs": '"${BUTTON_MS:-100}"'},
  "logging": {"category.System.level": 1},
  "path": {"lastFirmwareFolder": "'"$TMP"'"}'
    launch_app
    wait_log "Tovi info: message version 1\.4" 40
    find_window
    sleep 1
}
sim_count() { ctl log 2000 | grep -c "$1"; }
atx_field() { ctl atx | sed -n "s/^$1: //p"; }
# A firmware image file: make_image PATH [length major minor sku] [crc|magic]
# (the last argument spoils the image's CRC or its leading magic).
make_image() {
    python3 - "$@" <<'PY'
import struct, sys, zlib
path = sys.argv[1]
length, major, minor, sku = (int(a) for a in (sys.argv[2:6] if len(sys.argv) > 5 else (8192, 1, 30, 1)))
spoil = sys.argv[6] if len(sys.argv) > 6 else ""
image = bytes((i * 7 + i // 256) & 0xFF for i in range(length))
crc = zlib.crc32(image) ^ (1 if spoil == "crc" else 0)
lead0 = 0x8765432112345678 ^ (1 if spoil == "magic" else 0)
head = struct.pack("<QQIHHII21sB58sQQ", lead0, 0xFEDCBA0990ABCDEF, 1, major, minor, length, crc,
                   b"2026.01.01T00:00:00Z", sku, bytes(58), 0xFDB9753113579BDF, 0xECA8642002468ACE)
assert len(head) == 128
open(path, "wb").write(head + image)
PY
}
# Opens "About...", picks the firmware file $1 in the file browser (it
# starts in the folder of the settings, $TMP); with $2 set the file is
# removed after it was listed and before it is taken.
pick_file() {
    if [ -z "$(ui_find "Pick a File")" ]; then
        ui_menu "About..."
        ui_wait "window/About..." 10
    fi
    ui_click "Pick a File"
    ui_wait "window/Choose a Firmware File" 10
    ui_click "PickUpFirmwareDialog/$(basename "$1")"
    [ -n "${2:-}" ] && rm -f "$1"
    ui_click "firmware picker/Ok"
    ui_wait_gone "window/Choose a Firmware File" 10
}
# Runs an update from the picked file; waits for its end and the final message $1.
update_from_file() {
    ui_click "Update to file"
    ui_wait "progress/$1" "${2:-60}"
    ui_click Close
    ui_wait_gone "progress/$1" 10
}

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
    stop_app
    ;;
power)
    # The power action presses the power switch for the configured time,
    # clamped to 500 ms: a running target shuts down, a stopped one boots
    # and its power LED lights; reset reboots the console. A configured 1000
    # ms press is held 500 ms.
    BUTTON_MS=1000
    start
    wait_ctl "power led: lit" 10 atx
    wait_log "ToviState: .*GPIO L---" 10
    boots="$(atx_field boots)"
    # The menu shows the power action checked while the power LED is lit.
    ui_menu Advanced
    ui_wait "checked/menu/ATX Power" 5
    ui_click "menu/ATX Power"
    wait_ctl "power: off" 10 atx
    wait_log "ToviState: .*GPIO H---" 10
    ui_menu Advanced
    ui_wait "menu/ATX Power" 5
    [ -z "$(ui_find "checked/menu/ATX Power")" ] || fail "the power action is still checked with the LED dark"
    ui_click Menu # closes the side menu again
    ui_wait_gone "menu/ATX Power" 5
    [ "$(sim_count "power switch pressed 500 ms")" = 1 ] || fail "the press was not the clamped 500 ms"
    ui_menu Advanced "ATX Power"
    wait_ctl "power: on" 10 atx
    wait_ctl "power led: lit" 10 atx
    wait_log "ToviState: .*GPIO L---" 10 2
    [ "$(atx_field boots)" -gt "$boots" ] || fail "the target did not boot"
    boots="$(atx_field boots)"
    ui_menu Advanced "ATX Reset"
    wait_ctl "presses: power 2, reset 1" 10 atx
    [ "$(atx_field boots)" -gt "$boots" ] || fail "reset did not reboot the target"
    ctl log 200 | grep -q "target boots (reset)" || fail "no reboot by the reset switch"
    ctl screen | grep -qi "boot" || fail "the console shows no boot: $(ctl screen | head -5)"
    shot reset
    # The long press turns it off.
    ui_menu Advanced "ATX Power"
    wait_ctl "power: off" 10 atx
    wait_log "ToviState: .*GPIO H---" 10 2
    stop_app
    ;;
flash)
    # A firmware file flashed from the about window reaches tovi-sim, is
    # verified there; after the reboot the program reconnects and shows it.
    make_image "$TMP/new.ufw"
    start
    pick_file "$TMP/new.ufw"
    ui_wait "Update to file" 10
    shot picked
    update_from_file "Firmware update successfully!" 120
    wait_ctl "^last result: .*" 5 fw
    ctl fw | grep -q "blocks written 32/32" || fail "tovi-sim: $(ctl fw)"
    wait_log "Tovi info: .*" 60 2
    wait_log "firmware 1\.30" 60
    ui_wait "window/About..." 5
    # The Tovi runs the picked file's version now: it is no longer offered.
    ui_wait_gone "Update to file" 20
    shot flashed
    stop_app
    ;;
faults)
    # Each injected fault ends with its message; the Tovi is not rebooted.
    make_image "$TMP/new.ufw"
    start
    pick_file "$TMP/new.ufw"
    for fault in erase:"Timed out to erase firmware sector 0" write:"Timed out to write firmware" \
        crc:"CRC from Tovi written does not match to the input"; do
        ctl fw fail "${fault%%:*}" >/dev/null || fail "fw fail refused"
        update_from_file "${fault#*:}" 120
        [ "$(sim_count "rx Reboot")" = 0 ] || fail "the Tovi was rebooted after the ${fault%%:*} fault"
    done
    ctl fw fail off >/dev/null
    ctl log 2000 | grep -qi "reboot" && fail "the Tovi rebooted: $(ctl log 2000 | grep -i reboot)"
    stop_app
    ;;
refused)
    # Files refused when picked, before anything is sent.
    make_image "$TMP/crc.ufw" 8192 1 30 1 crc
    make_image "$TMP/magic.ufw" 8192 1 30 1 magic
    make_image "$TMP/len300.ufw" 300 1 30 1
    make_image "$TMP/sku2.ufw" 8192 1 30 2
    make_image "$TMP/same.ufw" 8192 1 24 1
    head -c 100 "$TMP/crc.ufw" >"$TMP/short.ufw"
    start
    n=0
    for refusal in crc:"The CRC of the firmware does not match to the header" \
        magic:"The selected file is not valid." len300:"The size of the firmware is not valid" \
        sku2:"The selected firmware is not for this Tovi." same:"The selected firmware is the same version." \
        short:"The selected file is not valid." missing:"Failed to open selected firmware file."; do
        n=$((n + 1))
        # "missing" is listed in the browser, then gone before it is taken.
        [ "${refusal%%:*}" = missing ] && cp "$TMP/crc.ufw" "$TMP/missing.ufw"
        pick_file "$TMP/${refusal%%:*}.ufw" "$([ "${refusal%%:*}" = missing ] && echo gone)"
        wait_log "Title: Firmware Update" 10 "$n"
        last="$(grep -a "Title: Firmware Update Contents: " "$LOG" | tail -1)"
        [[ "$last" == *"Contents: ${refusal#*:}" ]] || fail "${refusal%%:*}: refused with: ${last#*Contents: }"
        ui_click "close/Firmware Update"
        ui_wait_gone "window/Firmware Update" 5
        [ -z "$(ui_find "Update to file")" ] || fail "${refusal%%:*}: an update was offered"
    done
    grep -ac "Title: Firmware Update Contents: " "$LOG" >"$TMP/n"
    [ "$(cat "$TMP/n")" = 7 ] || fail "refusals shown: $(cat "$TMP/n")"
    ctl fw | grep -q "updates begun: 0" || fail "something was sent: $(ctl fw)"
    [ "$(sim_count "rx FwUpdateBegin")" = 0 ] || fail "an update began"
    stop_app
    ;;
*) fail "unknown case" ;;
esac
echo "PASS ($CASE)"
