#!/usr/bin/env python3
"""Finds the marker in audio that reached the sink: the tone, a silence of at
least MIN_GAP seconds, then the tone again.
   find_marker.py RAW HZ [MIN_GAP]   (RAW: signed 16-bit little-endian stereo, 48 kHz)
Exit 0 when found; prints what each 100 ms window held (T tone, S silence, ?
other). Windows this long ride over the short gaps of a loaded machine."""
import math
import re
import sys
from array import array

RATE, WINDOW = 48000, 4800


def classify(left, hz):
    rms = math.sqrt(sum(x * x for x in left) / len(left))
    if rms < 200:
        return "S"
    # Goertzel at the tone against the whole window's energy.
    k = 2 * math.cos(2 * math.pi * hz / RATE)
    s1 = s2 = 0.0
    for x in left:
        s1, s2 = x + k * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - k * s1 * s2
    total = sum(x * x for x in left) * len(left) / 2
    return "T" if total and power / total > 0.3 else "?"


def main():
    raw, hz = sys.argv[1], float(sys.argv[2])
    gap = float(sys.argv[3]) if len(sys.argv) > 3 else 0.8
    samples = array("h")
    with open(raw, "rb") as f:
        data = f.read()
    samples.frombytes(data[: len(data) // 4 * 4])
    left = samples[0::2]
    windows = "".join(classify(left[i:i + WINDOW], hz) for i in range(0, len(left) - WINDOW + 1, WINDOW))
    # Sound, the silence, sound again (a window at each edge holds part of
    # both; a tone played with gaps on a loaded machine counts as sound), and
    # the tone itself clearly heard in some windows.
    found = re.search("[T?]{3,}S{%d,}.?[T?]{3,}" % int(gap * RATE / WINDOW), windows)
    found = found and windows.count("T") >= 5
    print(re.sub(r"(.)\1*", lambda m: "%s%d " % (m.group(1), len(m.group(0))), windows)[-400:])
    return 0 if found else 1


if __name__ == "__main__":
    sys.exit(main())
