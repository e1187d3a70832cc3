"""OpenSSH's scp behind a valve: what the client sends reaches scp at `transfer_rate` bytes a
second at most, so that a transfer is still under way when a test acts on the host. What scp
answers goes straight back to the client."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))

import fakeibmi  # noqa: E402

SCP = "/usr/bin/scp"
# Pieces per second that the valve lets through.
STEPS = 20


def main():
    state = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    rate = fakeibmi.read_knobs(state).get("transfer_rate")
    if not isinstance(rate, int) or rate <= 0:
        os.execv(SCP, [SCP] + sys.argv[1:])
    scp = subprocess.Popen([SCP] + sys.argv[1:], stdin=subprocess.PIPE)
    started, passed = time.monotonic(), 0
    try:
        while True:
            data = os.read(0, max(1, rate // STEPS))
            if not data:
                break
            scp.stdin.write(data)
            scp.stdin.flush()
            passed += len(data)
            ahead = started + passed / rate - time.monotonic()
            if ahead > 0:
                time.sleep(ahead)
        scp.stdin.close()
    except BrokenPipeError:
        pass  # scp has ended; its answer went to the client
    return scp.wait()


if __name__ == "__main__":
    sys.exit(main())
