#!/usr/bin/env bash
# The settings window and the input test runner with the real program and
# tovi-sim, as a person would use them (ctest runs this on its own Xvfb):
# clicks and keys with xdotool, the saved settings file, what the simulated
# target saw (`ctl screen`, `ctl mouse`).
#   e2e_settings.sh CASE PROGRAM TOVI_SIM
# CASE: settings | testrun | malformed
# Every wait is bounded and generous (a loaded machine).
set -uo pipefail
CASE="$1" APP="$2" SIM="$3"

. "$(dirname "$0")/../e2e_common.sh"
export ZT_DEBUG_MENU=1
# The saved settings' value at a path: cfg device video.frameWidth
cfg() {
    python3 - "$CFG" "$@" <<'PY'
import json, sys
value = json.load(open(sys.argv[1]))["settings"]
for key in sys.argv[2:]:
    value = value[key]
print(json.dumps(value))
PY
}
expect_cfg() {
    local want="$1"
    shift
    local got
    got="$(cfg "$@")" || fail "no $* in the saved settings"
    [ "$got" = "$want" ] || fail "saved $* is $got, expected $want"
}

# Starts the program (tovi-sim already running) and waits for the connection.
start_app() {
    launch_app
    wait_log "Tovi info: message version" 40 "${1:-1}"
    find_window
    sleep 1
}
# Clicks tab $1 until control $2 of its contents is drawn (a click that
# lands in the frame a popup closes may be taken by the popup).
click_tab() {
    for _ in 1 2 3; do
        ui_click "$1"
        for _ in $(seq 20); do
            [ -n "$(ui_find "$2")" ] && return 0
            sleep 0.1
        done
    done
    fail "tab $1 did not show $2"
}
write_cfg() {
    mkdir -p "$PREF"
    cat >"$CFG" <<CFG
{"settings": {
  "general": {"autoConnect": true},
  "device": {"video.refreshRate": 30, "audio.mute": true},
  "path": {"testFilePath": "${1:-}", "picturesFolder": "$TMP/pics", "downloadsFolder": "$TMP/pics//"},
  "logging": {"category.System.level": 1, "category.Video.level": 1}
}}
CFG
}

case "$CASE" in
settings)
    mkdir -p "$TMP/pics/shots"
    start_sim
    write_cfg
    start_app
    ui_menu Settings
    ui_wait "window/Settings"
    # Theme and font scale take effect in the same frame.
    ui_click "settings/Color Theme"
    ui_click "settings/Color Theme/ Light"
    ui_click "settings/Font Scale"
    ui_click "settings/Font Scale/ 1.2"
    shot general
    # The target's keyboard layout, found by the name the desktop shows.
    click_tab "settings/tab/Keyboard" "settings/layoutFilter"
    ui_click "settings/layoutFilter"
    xdotool type --delay 80 "french switz"
    ui_wait "settings/layout/ch(fr)"
    [ -z "$(ui_find "settings/layout/de(nodeadkeys)")" ] || fail "the search kept German (no dead keys)"
    ui_click "settings/layout/ch(fr)"
    shot keyboard
    # A resolution chosen while connected asks for a reconnect on closing.
    click_tab "settings/tab/Tovi Device" "settings/Screen Resolution"
    ui_click "settings/legacy keyboard"
    ui_click "settings/Screen Resolution"
    ui_click "settings/Screen Resolution/1280 x 720"
    # The full-screen hotkey becomes Ctrl+Shift+J (Ctrl+Alt with any key is
    # the release hotkey, which is matched first).
    click_tab "settings/tab/Hotkeys" "settings/hotkey/Toggle Full Screen"
    ui_click "settings/hotkey/Toggle Full Screen"
    ui_wait "window/Edit Hotkey"
    # Ctrl+Alt+J is refused: the release hotkey would always act first.
    xdotool keydown ctrl; sleep 0.3
    xdotool keydown alt; sleep 0.3
    xdotool keydown j; sleep 0.5
    shot editor-refused
    [ "$(ui_find "settings/editor/Ok" | awk '{ print $5 }')" = 0 ] || fail "Ctrl+Alt+J could be taken"
    xdotool keyup j; sleep 0.2
    xdotool keyup alt; sleep 0.2
    xdotool keyup ctrl; sleep 0.5
    xdotool keydown ctrl; sleep 0.3
    xdotool keydown shift; sleep 0.3
    xdotool keydown j; sleep 0.5
    shot editor
    xdotool keyup j; sleep 0.2
    xdotool keyup shift; sleep 0.2
    xdotool keyup ctrl; sleep 0.3
    ui_click "settings/editor/Ok"
    ui_wait_gone "window/Edit Hotkey"
    # The folder pickers open at their folders: Cancel keeps the setting, OK
    # takes the folder shown ("pics//" comes back as "pics").
    click_tab "settings/tab/Folders" "settings/folder/PictureFolderPicker"
    ui_click "settings/folder/PictureFolderPicker"
    ui_wait "PictureFolderPicker/[shots]"
    shot picker
    ui_click "settings/picker/Cancel"
    ui_wait_gone "PictureFolderPicker/[shots]"
    ui_click "settings/folder/DownloadFolderPicker"
    ui_wait "DownloadFolderPicker/[shots]"
    ui_click "settings/picker/Ok"
    ui_wait_gone "DownloadFolderPicker/[shots]"
    ui_click "close/Settings"
    ui_wait "window/Reconnect Tovi Video"
    shot reconnect
    ui_click "close/Reconnect Tovi Video"
    ui_wait_gone "window/Reconnect Tovi Video"
    # Legacy keyboard on: the configuration went out with it; turned off in
    # a second visit, it goes out again so that the Tovi leaves legacy mode.
    ctl log 200 | grep -q "config: .*legacy 1" || fail "no configuration with legacy 1: $(ctl log 20)"
    ui_menu Settings
    click_tab "settings/tab/Tovi Device" "settings/legacy keyboard"
    ui_click "settings/legacy keyboard"
    ui_click "close/Settings"
    ui_wait_gone "window/Settings"
    last_config() { ctl log 500 | grep "config: " | tail -1; }
    for _ in $(seq 30); do last_config | grep -q "legacy 0" && break; sleep 0.1; done
    last_config | grep -q "legacy 0" || fail "turning legacy mode off sent no configuration: $(last_config)"
    kill -0 "$APP_PID" || fail "the program ended"
    stop_app
    expect_cfg false toviConfig forceKeyboardInLegacyMode
    expect_cfg '"ch(fr)"' hidCapture targetKeyboardLayout
    expect_cfg 2 appearance colorTheme
    expect_cfg 12 appearance fontScale10
    expect_cfg 1280 device video.frameWidth
    expect_cfg 720 device video.frameHeight
    expect_cfg "\"$TMP/pics\"" path picturesFolder
    expect_cfg "\"$TMP/pics\"" path downloadsFolder
    expect_cfg 13 hotKeys hotkey.2.scanCode           # J
    expect_cfg 257 hotKeys hotkey.2.modifiers         # Ctrl + Shift
    # After a restart the new hotkey switches to full screen; the old one
    # no longer does anything.
    start_app 2
    xdotool windowfocus --sync "$WIN" 2>/dev/null || true
    sleep 0.5
    layouts="$(count "Video layout:")"
    xdotool key --window "$WIN" ctrl+shift+j
    wait_log "Video layout:" 10 $((layouts + 1))
    sleep 1
    last="$(tr -d "\000" <"$LOG" | grep -a "Video layout:" | tail -1)"
    grep -q "panel 1920x" <<<"$last" || fail "Ctrl+Shift+J did not switch to full screen: $last"
    shot fullscreen
    # The old chord does nothing any more.
    layouts="$(count "Video layout:")"
    xdotool key --window "$WIN" ctrl+shift+f
    sleep 2
    [ "$(count "Video layout:")" = "$layouts" ] || fail "the replaced hotkey Ctrl+Shift+F still acted"
    stop_app
    ;;
testrun)
    cat >"$TMP/input-test.json" <<'JSON'
{"test_statements": [
  {"type": "delay", "data": 20},
  {"type": "variance", "data": 10},
  {"type": "keyboard_string", "data": "Hello, World 42!\n"},
  {"type": "mouse_home"},
  {"type": "mouse_packet", "xrel": 100, "yrel": 50},
  {"type": "mouse_packet", "xrel": 500, "wheel": 2, "pan": -1},
  {"type": "mouse_packet", "button": 1},
  {"type": "mouse_packet", "button": 0},
  {"type": "keyboard_string", "data": "done"}
]}
JSON
    start_sim
    write_cfg "$TMP/input-test.json"
    start_app
    ui_menu "(Debug Only)"
    click_tab "debug/tab/Misc" "debug/test run"
    ui_click "debug/test run"
    wait_log "Test run: The Tovi will ignore input" 10
    shot running
    wait_log "Test run: Completed processing 9 tests in test file: $TMP/input-test.json" 60
    shot completed
    screen="$(ctl screen)"
    grep -q "Hello, World 42!" <<<"$screen" || fail "the target's screen lacks the typed line: $screen"
    grep -q "^done" <<<"$screen" || fail "the target's screen lacks the last string: $screen"
    mouse="$(ctl mouse)"
    # Homed to 0,0; then +100,+50; then +127 (clamped); one press; wheel 2, pan -1.
    grep -qE "^x 227 y 50 buttons 0x00 presses 1 wheel 2 pan -1 " <<<"$mouse" ||
        fail "the target's mouse is '$mouse'"
    keyboard="$(ctl keyboard)"
    grep -q "modifiers 0x00" <<<"$keyboard" && grep -q "held 0" <<<"$keyboard" ||
        fail "keys left held: $keyboard"
    stop_app
    ;;
malformed)
    printf '{"test_statements": [{"type": "keyboard_string", "data": "ok"}, {"type": "delay", "data": "soon"}, 7, {"type": "warp"}, {"type": "keyboard_string", "data": "go"}]}' >"$TMP/bad.json"
    printf '{"test_statements": [' >"$TMP/broken.json"
    printf '{"test_statements": []}' >"$TMP/empty.json"
    start_sim
    write_cfg "$TMP/bad.json"
    start_app
    ui_menu "(Debug Only)"
    click_tab "debug/tab/Misc" "debug/test run"
    ui_click "debug/test run"
    for index in 1 2 3; do
        wait_log "Test run: Error parsing test file:$TMP/bad.json\.  Malformed element at: $index" 30
    done
    wait_log "Test run: Completed processing 5 tests" 30
    shot reported
    grep -q "okgo" <<<"$(ctl screen)" || fail "the valid statements were not typed: $(ctl screen)"
    stop_app
    # A file that does not parse and one without statements are refused; the
    # program goes on and its test button stays usable.
    runs=1
    for file in broken empty; do
        write_cfg "$TMP/$file.json"
        runs=$((runs + 1))
        start_app $runs
        ui_menu "(Debug Only)"
        click_tab "debug/tab/Misc" "debug/test run"
        ui_click "debug/test run"
        case "$file" in
        broken) wait_log "Test run: Error opening test file: " 20 ;;
        empty) wait_log "Test run: Error parsing test file:$TMP/empty.json\.  Malformed element at: 0" 20 ;;
        esac
        shot "$file"
        sleep 1
        kill -0 "$APP_PID" || fail "the program ended after the $file file"
        ui_wait "debug/test run"
        stop_app
    done
    ;;
*)
    fail "unknown case $CASE"
    ;;
esac
echo "PASS ($CASE)"
