#!/usr/bin/env bash
# Virtual serial port throughput: the program and tovi-sim under an X server
# of its own, a conversation of BYTES each way over the pseudo-terminal
# (every byte checked), unpaced and with tovi-sim's link paced like a
# 2,000,000-baud line.
#   vcomm_bench.sh PROGRAM TOVI_SIM [BYTES]
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
E2E="$HERE/../../tests/input/e2e_keys.sh"
BYTES="${3:-1048576}"
for args in "" "--baud 2000000"; do
    echo "tovi-sim ${args:-unpaced}:"
    ZT_SIM_ARGS="$args" ZT_VCOMM_BYTES="$BYTES" "$HERE/../../scripts/with-xvfb.sh" -s "-screen 0 1280x800x24" \
        "$E2E" bridge "$1" "$2" | grep -E "conversation|FAIL"
done
