#!/usr/bin/env bash
# Recording and screenshots of the program with tovi-sim, as a person uses
# them: ctest runs this on its own Xvfb. The program's log is watched; the
# files it writes are checked with ffprobe and by decoding the PNG.
#   e2e_recording.sh CASE PROGRAM TOVI_SIM
# CASE: record | unplug | screenshot | noext
set -uo pipefail
CASE="$1" APP="$2" SIM="$3"

. "$(dirname "$0")/../e2e_common.sh"
VIDEOS="$TMP/videos"
PICTURES="$TMP/pictures"
mkdir -p "$VIDEOS" "$PICTURES"

start_app() {
    write_settings '  "general": {"autoConnect": true},
  "device": {"video.refreshRate": 30},
  "path": {"videosFolder": "'"$VIDEOS"'", "picturesFolder": "'"$PICTURES"'"},
  "logging": {"category.Keyboard.level": 1}'
    launch_app
    wait_log "Starting\.\.\." 30
}

CONNECTED="Video capture device was opened"

# The program's main window, focused, for keys and clicks.
focus_window() {
    local win
    win="$(wait_window 10 --pid "$APP_PID" --onlyvisible)" || fail "no window of the program"
    xdotool windowfocus --sync "$win" 2>/dev/null || true
    WINDOW="$win"
}
# Ctrl+Shift+R, the recording hotkey, pressed while the program captures
# keyboard and mouse (a click into the picture starts that).
toggle_recording() {
    focus_window
    if [ "$(count "HID capture started")" -le "$(count "HID capture stopped")" ]; then
        eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
        xdotool mousemove --window "$WINDOW" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
        wait_log "HID capture started" 10 $(($(count "HID capture stopped") + 1))
    fi
    xdotool key ctrl+shift+r
}

# The screenshot action through the side menu: "Menu" in the menu bar,
# then Tools, then "Take a Screenshot" (positions in the window, from the
# GUI's default font and style).
take_screenshot() {
    focus_window
    UI_WIN="$WINDOW" ui_menu Tools "Take a Screenshot"
}

# name=value lines of ffprobe for the streams and the container.
probe() {
    ffprobe -v error -show_entries \
        stream=codec_type,codec_name,width,height,r_frame_rate,avg_frame_rate,sample_rate,channels,nb_frames:format=duration,format_name \
        -of flat "$1"
}
# The value of key $2 in probe output $1.
field() { grep -E "^$2=" <<<"$1" | head -1 | cut -d= -f2 | tr -d '"'; }
# Seconds between the log lines matching $1 and $2 (the first of each).
log_seconds() {
    local a b
    a="$(grep -a -m1 -E "$1" "$LOG" | cut -d' ' -f2)"
    b="$(grep -a -m1 -E "$2" "$LOG" | cut -d' ' -f2)"
    awk -v a="$a" -v b="$b" 'BEGIN { split(a, x, ":"); split(b, y, ":");
        printf "%.3f", (y[1] * 3600 + y[2] * 60 + y[3]) - (x[1] * 3600 + x[2] * 60 + x[3]) }'
}
# Checks the recording: one MP4 whose duration is within 10 % of the time
# the program recorded (from its start to its stop in the log: on a loaded
# machine the hotkey may be handled late), 1920x1080 at 30 fps, AAC 48 kHz
# stereo, and the whole file decodes.
check_recording() {
    local want
    want="$(log_seconds "A/V recording started: " "Stopping A/V recording")"
    echo "recorded for $want s"
    awk -v w="$want" -v m="$1" 'BEGIN { exit !(w >= m) }' || fail "recorded for $want s only, less than $1 s"
    local files=("$VIDEOS"/ToviCapture-*.mp4)
    [ "${#files[@]}" = 1 ] && [ -f "${files[0]}" ] || fail "not one recording: ${files[*]}"
    local p; p="$(probe "${files[0]}")" || fail "ffprobe failed on ${files[0]}"
    echo "$p" | sed 's/^/  /'
    local dur; dur="$(field "$p" format.duration)"
    awk -v d="$dur" -v w="$want" 'BEGIN { exit !(d >= w * 0.9 && d <= w * 1.1) }' ||
        fail "duration $dur s, not within 10 % of $want s"
    grep -q 'codec_type="video"' <<<"$p" || fail "no video stream"
    [ "$(field "$p" 'streams.stream.0.width')" = 1920 ] || fail "width"
    [ "$(field "$p" 'streams.stream.0.height')" = 1080 ] || fail "height"
    # The camera's rate; frames the recorder dropped on a loaded machine
    # lower the average, which the log's counters explain.
    [ "$(field "$p" 'streams.stream.0.r_frame_rate')" = 30/1 ] || fail "frame rate not 30/1"
    [ "$(field "$p" 'streams.stream.1.codec_name')" = aac ] || fail "no AAC stream"
    [ "$(field "$p" 'streams.stream.1.sample_rate')" = 48000 ] || fail "audio rate"
    [ "$(field "$p" 'streams.stream.1.channels')" = 2 ] || fail "audio channels"
    ffmpeg -v error -i "${files[0]}" -f null - 2>"$TMP/decode.err" || fail "the file does not decode"
    [ -s "$TMP/decode.err" ] && { cat "$TMP/decode.err"; fail "decoding errors"; }
    return 0
}

case "$CASE" in
record)
    start_sim --video 1920x1080@30
    start_app
    wait_log "$CONNECTED" 30
    sleep 1
    toggle_recording
    # The notification names the file the recorder made (its extension too).
    wait_log "A/V recording started: $VIDEOS/ToviCapture-[0-9_]+\.mp4," 10
    sleep 5
    toggle_recording
    wait_log "A/V recording stopped" 30
    check_recording 5
    stop_app
    ;;
unplug)
    # A recording across an unplug and a replug stays one playable file
    # whose length is the whole time, the gap included.
    start_sim --video 1920x1080@30
    start_app
    wait_log "$CONNECTED" 30
    sleep 1
    toggle_recording
    wait_log "A/V recording started: " 10
    sleep 2
    ctl unplug >/dev/null || fail "unplug"
    wait_log "To disconnect Tovi" 20
    sleep 1
    ctl replug >/dev/null || fail "replug"
    wait_log "$CONNECTED" 30 2
    sleep 2
    toggle_recording
    wait_log "A/V recording stopped" 30
    [ "$(count "A/V recording started: ")" = 1 ] || fail "recording restarted"
    files=("$VIDEOS"/ToviCapture-*.mp4)
    [ "${#files[@]}" = 1 ] || fail "not one file: ${files[*]}"
    ffmpeg -v error -i "${files[0]}" -f null - 2>"$TMP/decode.err" || fail "the file does not decode"
    dur="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "${files[0]}")"
    awk -v d="$dur" 'BEGIN { exit !(d >= 5) }' || fail "duration $dur s does not cover the gap"
    stop_app
    ;;
screenshot)
    start_sim --video 1920x1080@30
    start_app
    wait_log "$CONNECTED" 30
    ctl type "echo screenshot-check" >/dev/null
    sleep 2
    take_screenshot
    wait_log "Screenshot saved: " 15
    files=("$PICTURES"/ToviScreen-*.png)
    [ "${#files[@]}" = 1 ] && [ -f "${files[0]}" ] || fail "not one screenshot: ${files[*]}"
    identify "${files[0]}" | grep -q 'PNG 1920x1080' || fail "not a 1920x1080 PNG: $(identify "${files[0]}")"
    # The typed line shows: its strip (the console's first row, below the
    # simulator's title line) is much brighter than an empty row.
    line="$(convert "${files[0]}" -crop 520x30+0+80 -colorspace gray -format '%[fx:mean]' info:)"
    empty="$(convert "${files[0]}" -crop 520x30+0+600 -colorspace gray -format '%[fx:mean]' info:)"
    awk -v l="$line" -v e="$empty" 'BEGIN { exit !(l > e + 0.05) }' ||
        fail "the console text is not in the screenshot (row brightness $line, empty $empty)"
    cp "${files[0]}" "${SCREENSHOT_COPY:-/dev/null}" 2>/dev/null
    stop_app
    ;;
noext)
    # The program alone in a folder: no extension beside it. (Sanitizer
    # builds start it through a wrapper script that names the binary.)
    if [ "$(head -c 2 "$APP")" = "#!" ]; then
        real="$(grep -o '[^ ]*/zorvanetovi' "$APP" | head -1)"
        cp "$real" "$TMP/zorvanetovi"
        sed "s|$real|$TMP/zorvanetovi|" "$APP" >"$TMP/zorvanetovi.sh"
        chmod +x "$TMP/zorvanetovi.sh"
        APP="$TMP/zorvanetovi.sh"
    else
        cp "$APP" "$TMP/zorvanetovi"
        APP="$TMP/zorvanetovi"
    fi
    start_sim --video 1280x720@30
    start_app
    wait_log "Can't load A/V recorder library\. The library '$TMP/libzotavrecdr\.so' failed to load" 10
    wait_log "$CONNECTED" 30
    sleep 1
    # The hotkey still reaches the recorder, which refuses.
    toggle_recording
    wait_log "A/V recording is disabled" 10
    [ "$(count "A/V recording started")" = 0 ] || fail "a recording started without its library"
    # Seen by a person: the Tools menu without "Record Audio/Video".
    if [ -n "${MENU_COPY:-}" ]; then
        xdotool key ctrl+alt
        wait_log "HID capture stopped" 10
        UI_WIN="$WINDOW" ui_click Menu
        UI_WIN="$WINDOW" ui_click "menu/Tools"
        sleep 1
        import -window root "$MENU_COPY"
    fi
    ls "$VIDEOS" | grep -q . && fail "a file appeared in the videos folder"
    stop_app
    ;;
*)
    echo "unknown case $CASE"
    exit 2
    ;;
esac
echo "PASS ($CASE)"
