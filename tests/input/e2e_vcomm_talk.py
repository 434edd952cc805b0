#!/usr/bin/env python3
"""A conversation with the simulated target's serial line through the
program's virtual serial port, as a terminal program holds it: the prompt,
commands, then 64 KiB each way, every byte checked.
   e2e_vcomm_talk.py SLAVE_PATH TOVI_SIM RUNTIME_DIR [BYTES]
BYTES (default 65536, a multiple of 64) each way; the benchmark asks for more."""
import os, random, select, subprocess, sys, termios, threading, time, tty

PROMPT = b"target$ "
path, sim, runtime = sys.argv[1:4]
size = int(sys.argv[4]) if len(sys.argv) > 4 else 65536
fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
got = bytearray()


def read_until(expected_len, seconds):
    end = time.time() + seconds
    while len(got) < expected_len and time.time() < end:
        r, _, _ = select.select([fd], [], [], 0.2)
        if r:
            got.extend(os.read(fd, 65536))
    return bytes(got)


def expect(sent, answer, seconds=10):
    got.clear()
    os.write(fd, sent)
    out = read_until(len(answer), seconds)
    if out != answer:
        sys.exit("sent %r: expected %r, got %r" % (sent[:60], answer[:200], out[:200]))


def fnv1a(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


start = time.time()
expect(b"\r", b"\r\n" + PROMPT)
expect(b"uname\r", b"uname\r\nLinux\r\n" + PROMPT)
expect(b"echo hello target\r", b"echo hello target\r\nhello target\r\n" + PROMPT)

# Program to target: 64 KiB in 1024 comment lines of 64 bytes (every printable byte), each
# echoed back and answered with a prompt.
rng = random.Random(7)
printable = bytes(range(0x20, 0x7F))
lines = [b"#" + bytes(rng.choice(printable) for _ in range(62)) + b"\r" for _ in range(size // 64)]
data = b"".join(lines)
assert len(data) == size, len(data)
answer = b"".join(l[:-1] + b"\r\n" + PROMPT for l in lines)
got.clear()
writer = threading.Thread(target=lambda: [os.write(fd, data[i:i + 4096]) for i in range(0, len(data), 4096)])
t0 = time.time()
writer.start()
out = read_until(len(answer), 60 + size // 20000)
writer.join()
up = time.time() - t0
if out != answer:
    first = next((i for i in range(min(len(out), len(answer))) if out[i] != answer[i]), min(len(out), len(answer)))
    sys.exit("up: %d of %d bytes came back, first difference at %d: %r / %r" %
             (len(out), len(answer), first, out[first:first + 40], answer[first:first + 40]))
status = subprocess.run([sim, "ctl", "--runtime-dir", runtime, "vcomm"], capture_output=True, text=True).stdout
received_before = 1 + 6 + 18  # the three commands above
want_hash = fnv1a(b"\r" + b"uname\r" + b"echo hello target\r" + data)
if ("received: %d bytes" % (received_before + len(data))) not in status or want_hash not in status:
    sys.exit("target line status: %s (want hash %s)" % (status, want_hash))

# Target to program: 64 KiB of the pattern.
pattern = bytes(0x21 + i % 94 for i in range(size))
t0 = time.time()
expect(b"pattern %d\r" % size, b"pattern %d\r\n" % size + pattern + b"\r\n" + PROMPT, 60 + size // 20000)
down = time.time() - t0
print("conversation ok: %d bytes up in %.2f s (%.0f KB/s with the echo back), %d bytes down in %.2f s (%.0f KB/s), %.1f s in all"
      % (size, up, size / up / 1000, size, down, size / down / 1000, time.time() - start))
os.close(fd)
