"""Writes the 48 kHz impulse, has Audacity apply the plug-in through its scripting pipe, checks the echo."""
import errno
import os
import select
import signal
import struct
import sys
import time
import wave

tmp, scratch = sys.argv[1], sys.argv[2]
RATE = 48000
IMPULSE_AT = 4800  # 0.1 s in
FRAMES = RATE * 3
ECHO_MS = 2000  # the plug-in's construction value: "DlyL Time" and "DlyR Time" 0.4 of the 5000 ms range
# The clocked delay of the construction values adds a few samples of interpolation and filtering.
TOLERANCE = 32


# Exit statuses: 1 for a wrong result, HOST_FAILED when Audacity did not do what it was told (no pipe, no
# reply, a command that did not finish), which the calling script answers by running Audacity once more.
HOST_FAILED = 3


def fail(message, status=1):
    print("FAIL: " + message)
    # What the screen showed, for a person to look at: the top-level windows and a screenshot.
    os.system("xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | sed 's/^/window: /'")
    os.system("import -window root %s/failure.png 2>/dev/null" % scratch)
    sys.exit(status)


def host_failed(message):
    fail(message, HOST_FAILED)


def checker_running():
    """Audacity's plug-in checker (`audacity --host PORT`) recreates the pipes while it runs."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if b"\0--host\0" in f.read():
                    return True
        except OSError:
            pass
    return False


def write_impulse(path):
    frames = bytearray(FRAMES * 4)
    struct.pack_into("<hh", frames, IMPULSE_AT * 4, 16000, 16000)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


def open_pipes(deadline):
    uid = os.getuid()
    to_path = os.path.join(tmp, "audacity_script_pipe.to.%d" % uid)
    from_path = os.path.join(tmp, "audacity_script_pipe.from.%d" % uid)
    # Opening for writing without blocking fails until Audacity's pipe thread has the other end open, so a pipe
    # that nobody reads shows as a failure here instead of a client waiting for ever.
    while True:
        if checker_running():
            host_failed("Audacity's plug-in checker runs while the scripting pipe is in use")
        try:
            to_fd = os.open(to_path, os.O_WRONLY | os.O_NONBLOCK)
            break
        except OSError as e:
            if e.errno not in (errno.ENOENT, errno.ENXIO):
                raise
        if time.monotonic() > deadline:
            host_failed("nothing reads Audacity's scripting pipe")
        time.sleep(0.2)
    os.set_blocking(to_fd, True)
    # Audacity opens its reply pipe as soon as it has the command pipe.
    signal.signal(signal.SIGALRM, lambda *_: host_failed("Audacity did not open its reply pipe"))
    signal.alarm(60)
    from_fd = os.open(from_path, os.O_RDONLY)
    signal.alarm(0)
    return os.fdopen(to_fd, "w"), from_fd


def exchange(pipes, text, seconds):
    """Sends one command and returns Audacity's reply; an empty reply is one empty line."""
    to_pipe, from_fd = pipes
    to_pipe.write(text + "\n")
    to_pipe.flush()
    reply = b""
    deadline = time.monotonic() + seconds
    # A reply ends with an empty line. One that is only that empty line is an empty reply - what a command
    # gets before the editor can run commands - unless more follows straight after it.
    while not reply.endswith(b"\n\n"):
        if reply == b"\n" and not select.select([from_fd], [], [], 1.0)[0]:
            break
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([from_fd], [], [], left)[0]:
            host_failed("no reply to %r within %d s; so far: %r" % (text, seconds, reply))
        chunk = os.read(from_fd, 4096)
        if not chunk:
            host_failed("Audacity closed its pipe during %r" % text)
        reply += chunk
    return reply.decode(errors="replace")


def wait_until_ready(pipes, seconds):
    deadline = time.monotonic() + seconds
    tries = 0
    while True:
        tries += 1
        reply = exchange(pipes, "Help: Command=Help", max(1, deadline - time.monotonic()))
        if "BatchCommand finished: OK" in reply:
            print("Audacity runs commands after %d tries" % tries)
            return
        if reply.strip():
            fail("unexpected reply to Help: %r" % reply)
        if time.monotonic() > deadline:
            host_failed("Audacity still gives empty replies after %d s" % seconds)
        time.sleep(1)


def command(pipes, text, seconds):
    reply = exchange(pipes, text, seconds)
    print("> %s\n%s" % (text, reply.strip()))
    if "BatchCommand finished: OK" not in reply:
        host_failed("%r did not finish OK" % text)
    return reply


def peaks(samples, threshold):
    return [i for i in range(1, len(samples) - 1)
            if abs(samples[i]) > threshold and abs(samples[i]) >= abs(samples[i - 1])
            and abs(samples[i]) > abs(samples[i + 1])]


source = os.path.join(scratch, "impulse48k.wav")
result = os.path.join(scratch, "out.wav")
write_impulse(source)
# The first command waits for the editor to be ready; on a loaded machine that can take a while.
pipes = open_pipes(time.monotonic() + 120)
wait_until_ready(pipes, 120)
command(pipes, "Import2: Filename=" + source, 60)
command(pipes, "SelectAll:", 60)
command(pipes, "Ferrox:", 120)
command(pipes, "Export2: Filename=%s NumChannels=2" % result, 60)

if not os.path.exists(result):
    host_failed("Audacity wrote no export")
with wave.open(result) as w:
    if w.getframerate() != RATE or w.getnchannels() != 2:
        fail("export is %d Hz, %d channels" % (w.getframerate(), w.getnchannels()))
    n = w.getnframes()
    width = w.getsampwidth()
    raw = w.readframes(n)
if width != 2:
    fail("export has %d-byte samples" % width)
data = struct.unpack("<%dh" % (2 * n), raw)
expected = ECHO_MS * RATE // 1000
for channel, name in ((0, "left"), (1, "right")):
    found = peaks(data[channel::2], 300)
    if len(found) < 2:
        fail("%s: expected the dry impulse and its echo, found peaks at %s" % (name, found))
    dry, echo = found[0], found[1]
    print("%s: dry at %d, echo at %d (%d samples later, expected %d)" % (name, dry, echo, echo - dry, expected))
    if abs(dry - IMPULSE_AT) > TOLERANCE:
        fail("%s: dry impulse at %d, not %d" % (name, dry, IMPULSE_AT))
    if abs(echo - dry - expected) > TOLERANCE:
        fail("%s: echo %d samples after the impulse, expected %d" % (name, echo - dry, expected))
print("PASS: the echo lands %d ms after the impulse at 48 kHz" % ECHO_MS)
