"""OpenSSH's scp behind a valve, so that a transfer is still under way when a test acts on the
host: in an upload (`scp -t`), what the client sends reaches scp at `transfer_rate` bytes a second
at most, and what scp answers goes straight back; in a download (`scp -f`), what scp sends reaches
the client at that rate, and what the client answers goes straight to scp."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))

import fakeibmi  # noqa: E402

SCP = "/usr/bin/scp"
# Pieces per second that the valve lets through.
STEPS = 20


def sends_file(arguments):
    """Whether scp runs as the sending side of a download: its options hold -f ("-f", "-pf")."""
    for argument in arguments:
        if argument == "--" or not argument.startswith("-"):
            return False
        if "f" in argument[1:]:
            return True
    return False


def valve(source, sink, rate):
    """Copies what the descriptor `source` gives to the descriptor `sink` at `rate` bytes a second
    at most, until `source` ends or `sink` is closed."""
    started, passed = time.monotonic(), 0
    try:
        while True:
            data = os.read(source, max(1, rate // STEPS))
            if not data:
                return
            passed += len(data)
            while data:
                data = data[os.write(sink, data):]
            ahead = started + passed / rate - time.monotonic()
            if ahead > 0:
                time.sleep(ahead)
    except BrokenPipeError:
        pass  # the other side has ended; what it answered went its own way


def main():
    state = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    rate = fakeibmi.read_knobs(state).get("transfer_rate")
    if not isinstance(rate, int) or rate <= 0:
        os.execv(SCP, [SCP] + sys.argv[1:])
    if sends_file(sys.argv[1:]):
        scp = subprocess.Popen([SCP] + sys.argv[1:], stdout=subprocess.PIPE)
        valve(scp.stdout.fileno(), 1, rate)
        scp.stdout.close()
    else:
        scp = subprocess.Popen([SCP] + sys.argv[1:], stdin=subprocess.PIPE)
        valve(0, scp.stdin.fileno(), rate)
        scp.stdin.close()
    return scp.wait()


if __name__ == "__main__":
    sys.exit(main())
