#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) and ends the server after it:
#   scripts/with-xvfb.sh [-s "SERVER ARGS"] COMMAND [ARGS...]
# SERVER ARGS default to "-screen 0 1920x1080x24". The command runs with
# DISPLAY and XAUTHORITY naming the server and ZT_XVFB_PID its process id;
# its exit status is this script's.
#
# The server picks a free display number itself (-displayfd) and reports it
# once it accepts connections, so runs started at the same moment (ctest -j)
# never pick the same number, and the command starts only when the server is
# ready. The server does not reset when its last client disconnects: during
# a reset it refuses connections, so a client connecting just as another
# one left (a test's xdotool as the program ends a probe connection) would
# fail at once ("Can't open display"). Access needs the cookie in this run's
# own authority file. The server has ended (its lock file and socket are
# gone) when this returns.
set -uo pipefail

SERVER_ARGS="-screen 0 1920x1080x24"
while getopts "s:" option; do
    case "$option" in
    s) SERVER_ARGS="$OPTARG" ;;
    *)
        echo "usage: $0 [-s \"SERVER ARGS\"] COMMAND [ARGS...]" >&2
        exit 2
        ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: $0 [-s \"SERVER ARGS\"] COMMAND [ARGS...]" >&2; exit 2; }

XVFB_DIR="$(mktemp -d "${TMPDIR:-/tmp}/zt-xvfb.XXXXXX")" || exit 1
XVFB_PID=""
stop_server() {
    if [ -n "$XVFB_PID" ]; then
        kill -TERM "$XVFB_PID" 2>/dev/null
        # Waited for: its display number is free again only once it ended.
        for _ in $(seq 100); do kill -0 "$XVFB_PID" 2>/dev/null || break; sleep 0.05; done
        kill -KILL "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=""
    fi
    rm -rf "$XVFB_DIR"
}
trap stop_server EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# The server reads its cookies from this file; entries for any display number do.
export XAUTHORITY="$XVFB_DIR/authority"
COOKIE="$(mcookie)"
xauth -q -f "$XAUTHORITY" add :0 . "$COOKIE" 2>/dev/null || { echo "with-xvfb: xauth failed" >&2; exit 1; }

# shellcheck disable=SC2086 # the server arguments are words
Xvfb -displayfd 3 -nolisten tcp -noreset -auth "$XAUTHORITY" $SERVER_ARGS 3>"$XVFB_DIR/display" \
    >"$XVFB_DIR/server.log" 2>&1 &
XVFB_PID=$!
DISPLAY_NUMBER=""
for _ in $(seq 600); do # a loaded machine (sanitizer builds, ctest -j) can take seconds
    DISPLAY_NUMBER="$(head -1 "$XVFB_DIR/display" 2>/dev/null)"
    [ -n "$DISPLAY_NUMBER" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
done
if [ -z "$DISPLAY_NUMBER" ]; then
    echo "with-xvfb: the X server did not start:" >&2
    cat "$XVFB_DIR/server.log" >&2
    exit 1
fi
xauth -q -f "$XAUTHORITY" add ":$DISPLAY_NUMBER" . "$COOKIE" 2>/dev/null ||
    { echo "with-xvfb: xauth failed" >&2; exit 1; }

export DISPLAY=":$DISPLAY_NUMBER" ZT_XVFB_PID="$XVFB_PID"
unset WAYLAND_DISPLAY
"$@"
STATUS=$?
exit "$STATUS"
