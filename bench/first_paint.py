#!/usr/bin/env python3
"""Start-up of the installer against a bare WebKitGTK window with an empty page, side by side.

Both run in turn (A B A B ...) on one virtual display of this script's own, whose screen Xvfb keeps
in a file. A run's time to its painted page is the time from exec to the last change of the
screen before it stays still for the settle time: the moment the window shows its page as it will
stay. Its memory is the sum over the program and every process it started (UI, web, network),
read when the screen has settled: resident set (RSS) and proportional set (PSS, shared pages split
between the processes that share them).

    bench/first_paint.py INSTALLER PEER [--runs N]
"""

import argparse
import mmap
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SETTLE = 2.0  # seconds without a change that count as settled
LIMIT = 30.0  # a run that has not settled by then is reported as such


def start_xvfb(folder):
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x800x24", "-nolisten", "tcp",
         "-fbdir", folder], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        display = pipe.readline().strip()
    if not display:
        xvfb.kill()
        sys.exit("Xvfb did not start")
    return xvfb, ":" + display


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as file:
                fields = file.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    found, stack = [], [root]
    while stack:
        pid = stack.pop()
        found.append(pid)
        stack.extend(children.get(pid, []))
    return found


def memory_kib(pids):
    rss = pss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as file:
                for line in file:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            continue
    return rss, pss


def one_run(command, screen_file, env):
    with open(screen_file, "rb") as file:
        screen = mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)
    blank = screen[:]
    start = time.monotonic()
    program = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    previous, last_change = blank, None
    settled = False
    while time.monotonic() - start < LIMIT:
        frame = screen[:]
        now = time.monotonic()
        if frame != previous:
            previous, last_change = frame, now
        elif last_change is not None and now - last_change >= SETTLE:
            settled = True
            break
        time.sleep(0.002)
    rss, pss = memory_kib(descendants(program.pid))
    # Ends the program and whatever it started: it leads a session of its own.
    os.killpg(program.pid, signal.SIGTERM)
    try:
        program.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(program.pid, signal.SIGKILL)
        program.wait()
    # Wait until the screen is blank again before the next run.
    deadline = time.monotonic() + 10
    while screen[:] != blank and time.monotonic() < deadline:
        time.sleep(0.01)
    screen.close()
    if not settled or last_change is None:
        return None
    return last_change - start, rss, pss


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("installer")
    parser.add_argument("peer")
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        xvfb, display = start_xvfb(folder)
        try:
            env = dict(os.environ, DISPLAY=display)
            screen_file = os.path.join(folder, "Xvfb_screen0")
            commands = {"installer": [os.path.abspath(options.installer)],
                        "peer": [os.path.abspath(options.peer)]}
            results = {"installer": [], "peer": []}
            for round_number in range(options.runs + 1):  # the first round warms the caches
                for name, command in commands.items():
                    outcome = one_run(command, screen_file, env)
                    if outcome is None:
                        sys.exit(f"{name} did not settle within {LIMIT:.0f} s")
                    if round_number:
                        results[name].append(outcome)
        finally:
            xvfb.terminate()
            xvfb.wait()

    def median(name, index):
        return statistics.median(run[index] for run in results[name])

    print(f"runs: {options.runs} of each, alternating, after one warm-up round")
    print(f"{'':24}{'installer':>12}{'peer':>12}{'ratio':>9}")
    rows = [("painted page (ms)", 0, 1000.0), ("memory RSS (MiB)", 1, 1 / 1024),
            ("memory PSS (MiB)", 2, 1 / 1024)]
    for label, index, scale in rows:
        a, b = median("installer", index), median("peer", index)
        pairs = [x[index] / y[index] for x, y in zip(results["installer"], results["peer"])]
        print(f"{label:24}{a * scale:12.1f}{b * scale:12.1f}{statistics.median(pairs):9.2f}")
    print("ratio: median of installer / peer, pair by pair")


if __name__ == "__main__":
    main()
