#!/usr/bin/env bash
# Typing on the target and the virtual serial port, with tovi-sim, as a
# person would (ctest runs this on its own Xvfb): clipboard paste typed by
# the Tovi (side menu) and typed here as key reports (toolbar button, British
# layout), a macro from the side menu, every default hotkey, and a
# conversation with the target's serial line through the pseudo-terminal
# (a script, then picocom), and pastes on targets with other keyboard layouts.
#   e2e_keys.sh CASE PROGRAM TOVI_SIM [LAYOUT_CHARS]
# CASE: typing | hosttyping | hotkeys | bridge | layouts (each target layout's
# whole repertoire, LAYOUT_CHARS printing it, pasted to a tovi-sim target
# that reads its keys with that layout)
# ZT_SIM_ARGS adds options of tovi-sim (--baud 2000000); ZT_VCOMM_BYTES sets
# the bytes each way of the bridge conversation (bench/input/vcomm_bench.sh).
set -uo pipefail
CASE="$1" APP="$2" SIM="$3"

HERE="$(dirname "$0")"
. "$HERE/../e2e_common.sh"
CLIP_PID=""
e2e_cleanup_extra() { [ -n "$CLIP_PID" ] && kill "$CLIP_PID" 2>/dev/null; }
e2e_fail_extra() {
    echo "--- target screen"; ctl screen 2>/dev/null | tail -16
    echo "--- target serial line"; ctl vcomm 2>/dev/null
}
# The target's screen as one line: rows padded to the console's width.
screen_line() { ctl screen | awk '{ printf "%-80s", $0 }'; }
# Waits until the screen holds $1 (a fixed string).
wait_screen_text() {
    for _ in $(seq $(($2 * 10))); do
        screen_line | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    fail "the target's screen never showed the text ($(printf '%s' "$1" | head -c 60)...)"
}
clipboard() {
    [ -n "$CLIP_PID" ] && kill "$CLIP_PID" 2>/dev/null
    printf '%s' "$1" | xclip -selection clipboard -loops 0 &
    CLIP_PID=$!
    sleep 0.3
}

# $1: extra settings members (JSON, after the common ones).
start() {
    # shellcheck disable=SC2086
    start_sim ${ZT_SIM_ARGS:-}
    write_settings '  "general": {"autoConnect": true},
  "logging": {"category.Keyboard.level": 1, "category.VCommPort.level": 1, "category.Video.level": 1}'"${1:+,
  $1}"
    launch_app
    wait_log "Video capture device was opened" 30
    find_window
    sleep 1
}
# A 1000-character text of mixed case, digits and punctuation; every 80th
# character is no blank, so the screen's rows join back into it. With a
# second argument, only characters on the same keys in the British and US
# layouts (the simulated target reads its keyboard as US).
make_text() {
    python3 - "$@" <<'PY'
import random, sys
rng = random.Random(int(sys.argv[1]))
chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ "
if len(sys.argv) > 2:
    chars = "".join(c for c in chars if c not in "\"#@\\|~")
text = "".join(rng.choice(chars) for _ in range(1000))
text = "".join("x" if c == " " and i % 80 == 79 else c for i, c in enumerate(text))
sys.stdout.write(text)
PY
}

case "$CASE" in
typing)
    # The X server's US layout: the Tovi types the text (PasteText).
    start '"macro": {"macro.0": "echo \\x02\\x04bc!", "appendEnterKey": true}'
    TEXT="$(make_text 1)"
    clipboard "$TEXT"
    ui_menu Tools "Paste Text to Target"
    wait_log "Paste text with layout 1, mode 0" 10
    wait_log "Message 420 sent with 1000 bytes" 10
    wait_screen_text "$TEXT" 60
    wait_ctl "held 0" 5 keyboard
    echo "device typing: 1000 characters exact"

    # A macro with the escape syntax: Shift+A, then Enter.
    ui_menu "Send Keys to Target" "Macro 1"
    wait_screen_text "echo Abc!" 10
    wait_ctl "held 0" 5 keyboard
    echo "macro typed"
    stop_app
    ;;
hosttyping)
    # A British keyboard layout: the program types the text itself, as
    # keyboard reports, pasted with the toolbar's button. (The virtual X
    # server's keymap cannot be changed: the layout is named to the program.)
    ZT_TEST_KEYBOARD_LAYOUT=gb start
    TEXT="$(make_text 2 shared)"
    clipboard "$TEXT"
    ui_click toolbar/paste
    wait_log "Paste text with layout 2, mode 0" 10
    wait_screen_text "$TEXT" 90
    wait_ctl "held 0" 5 keyboard
    [ "$(count "Message 420 sent")" = 0 ] || fail "the text went as a PasteText message"
    echo "host typing: 1000 characters exact, nothing held"
    stop_app
    ;;
hotkeys)
    start "\"path\": {\"videosFolder\": \"$TMP\"}"
    eval "$(xdotool getwindowgeometry --shell "$WIN")"
    xdotool mousemove --window "$WIN" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
    wait_log "HID capture started" 10
    KEYS="$(ctl keys)"
    xdotool key --clearmodifiers ctrl+shift+t
    wait_log "Hotkey: Toggle Toolbar" 5
    xdotool key --clearmodifiers ctrl+shift+F12
    wait_log "Hotkey: Toggle Frame Counting" 5
    xdotool key --clearmodifiers ctrl+shift+r
    wait_log "Hotkey: Start/Stop A/V Recording" 5
    wait_log "A/V recording started|Can't load A/V recorder" 10
    xdotool key --clearmodifiers ctrl+shift+r
    wait_log "Hotkey: Start/Stop A/V Recording" 5 2
    clipboard "hotkey paste"
    xdotool key --clearmodifiers ctrl+shift+v
    wait_log "Hotkey: Paste Text to Target" 5
    wait_screen_text "hotkey paste" 10
    # Held for a while: auto-repeat must not toggle full screen again and again.
    xdotool keydown ctrl keydown shift keydown f
    sleep 1.2
    xdotool keyup f keyup shift keyup ctrl
    wait_log "Hotkey: Toggle Full Screen" 5
    sleep 0.5
    [ "$(count "Hotkey: Toggle Full Screen")" = 1 ] || fail "full screen toggled $(count "Hotkey: Toggle Full Screen") times"
    wait_log "Video layout: .*panel 1920x" 10
    # None of the hotkeys reached the target's keyboard (only the paste typed).
    xdotool keydown ctrl keydown alt keyup alt keyup ctrl
    wait_log "Hotkey: Release Keyboard/Mouse Capture" 5
    wait_log "HID capture stopped" 5
    wait_ctl "held 0" 5 keyboard
    echo "every default hotkey acted once"
    stop_app
    ;;
bridge)
    start '"toviConfig": {"features.enabledList": 2, "features.vCommMode": 1}'
    wait_log "Vcomm opened: /dev/pts/" 10
    PTS="$(tr -d '\000' <"$LOG" | grep -ao "Vcomm opened: /dev/pts/[0-9]*" | tail -1 | sed 's/Vcomm opened: //')"
    [ -c "$PTS" ] || fail "no slave device $PTS"
    python3 "$HERE/e2e_vcomm_talk.py" "$PTS" "$SIM" "$ZT_SIM_REGISTRY" ${ZT_VCOMM_BYTES:-} ||
        fail "conversation over $PTS"
    # picocom, as a person would: it sends a line and shows the answer.
    OUT="$(timeout 20 picocom -q -b 115200 --initstring "$(printf 'echo picocom here\r')" -x 1500 "$PTS" </dev/null 2>&1)"
    printf '%s' "$OUT" | grep -q "picocom here" || fail "picocom saw: $OUT"
    echo "picocom: $(printf '%s' "$OUT" | tr -d '\r' | tail -2 | tr '\n' '|')"
    stop_app
    ;;
layouts)
    CHARS="$4"
    for LAYOUT in "de(nodeadkeys)" "fr" "ch(fr)" "us(dvorak)"; do
        TEXT="$("$CHARS" "$LAYOUT")" || fail "no keymap for $LAYOUT"
        case "$LAYOUT" in
        "fr"|"ch(fr)"|"de(nodeadkeys)")
            for c in "€" "@" "\\" "|" "~"; do
                printf '%s' "$TEXT" | grep -qF -- "$c" || fail "$LAYOUT lacks $c"
            done ;;
        esac
        rm -f "$LOG"
        ZT_SIM_ARGS="--target-layout $LAYOUT" start "\"hidCapture\": {\"targetKeyboardLayout\": \"$LAYOUT\"}"
        PATTERN="$(printf '%s' "$LAYOUT" | sed 's/[()]/\\&/g')" # as an extended regex
        wait_ctl "layout $PATTERN" 5 keyboard
        # Pastes of at most 1000 bytes; the last one with a character no
        # layout here has (reported, not typed).
        REST="$TEXT" PASTES=0
        while [ -n "$REST" ]; do
            CHUNK="$(printf '%s' "$REST" | python3 -c 'import sys; t=sys.stdin.read(); print(t[:300], end="")')"
            REST="${REST#"$CHUNK"}"
            PASTES=$((PASTES + 1))
            if [ -z "$REST" ]; then clipboard "${CHUNK}ж"; else clipboard "$CHUNK"; fi
            ui_menu Tools "Paste Text to Target"
            wait_log "Target keyboard layout: $PATTERN" 10 "$PASTES"
            wait_screen_text "$CHUNK" 60
        done
        # Told on the screen by name; the log only counts it (what is typed
        # stays out of the log).
        wait_log "Paste: characters without a key on .* skipped: 1\$" 10
        [ "$(count "ж")" = 0 ] || fail "$LAYOUT: the skipped character reached the log"
        [ "$(count "Message 420 sent")" = 0 ] || fail "$LAYOUT: the text went as a PasteText message"
        screen_line | grep -qF "ж" && fail "$LAYOUT: the missing character was typed"
        wait_ctl "held 0" 5 keyboard
        echo "$LAYOUT: $(printf '%s' "$TEXT" | wc -m) characters exact in $PASTES pastes, the missing one reported"
        stop_app
        kill -TERM "$SIM_PID"; wait "$SIM_PID" 2>/dev/null; SIM_PID=""
    done
    ;;
*)
    echo "unknown case $CASE"; exit 2 ;;
esac
echo "PASS ($CASE)"
