#!/usr/bin/env python3
"""The program beside its peers, side by side in one run; prints ratios (see bench/README.md).

    bench/run.py [--build build/release] [--pairs 15] [--only upload,install,paint,pagelog]

- upload: `upload_savf` of a 64 MiB incompressible and a 64 MiB compressible package to the
  simulated host, beside OpenSSH's `scp -O -C` to the same server (its own connection, and over
  an open shared connection: channel against channel).
- install: a whole installation (`install` with a package of the simulated host's kind), beside a
  shell script doing the same steps with one `ssh` per command and `scp` (each logging in, and all
  over one open shared connection).
- paint: the program's first painted wizard page and its memory, beside a bare WebKitGTK window
  showing the same page copied out of the program.
- pagelog: the time from INSTALL to the final status of page 6 when the install program writes
  256 KiB, 1 MiB and 4 MiB, through the real window, beside the engine's own time for the same
  installation without a page (page_log.py), and how the page's time grows with the output.

Each figure runs in pairs, program and peer one after the other, the side that starts alternating
from pair to pair, after one warm-up pair; it prints the min, median and max of the per-pair ratio.
The page log runs at most 5 pairs.
Runs as root (the simulated host adds a user; own PSS reads /proc/PID/pagemap).
"""

import argparse
import json
import math
import os
import random
import shlex
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import first_paint  # noqa: E402

MIB = 1024 * 1024


# ---------------------------------------------------------------------------------------------
# Figures and their ratios


class Figure:
    """One measured quantity of both sides, pair by pair, and its ratio program / peer."""

    def __init__(self, label, unit, scale=1.0, aim=""):
        self.label, self.unit, self.scale, self.aim = label, unit, scale, aim
        self.program, self.peer = [], []

    def add(self, program, peer):
        self.program.append(program)
        self.peer.append(peer)

    def ratios(self):
        return [a / b for a, b in zip(self.program, self.peer)]


def print_figures(title, figures, notes=()):
    pairs = len(figures[0].program) if figures else 0
    print(f"\n{title} ({pairs} pairs)")
    print(f"  {'':52}{'program':>9}{'peer':>9}   ratio{'min':>6}{'median':>8}{'max':>6}   aim")
    for figure in figures:
        ratios = figure.ratios()
        program = statistics.median(figure.program) * figure.scale
        peer = statistics.median(figure.peer) * figure.scale
        label = f"{figure.label} ({figure.unit})"
        print(f"  {label:52}{program:9.1f}{peer:9.1f}        {min(ratios):6.2f}"
              f"{statistics.median(ratios):8.2f}{max(ratios):6.2f}   {figure.aim}")
    for note in notes:
        print(f"  {note}")
    sys.stdout.flush()


def in_pairs(pairs, sides):
    """Runs `sides` (callables) once as a warm-up, then `pairs` times, starting each round with
    another side; gives the results of the counted rounds, one list per side."""
    results = [[] for _ in sides]
    for round_number in range(pairs + 1):
        order = list(range(len(sides)))
        shift = round_number % len(sides)
        order = order[shift:] + order[:shift]
        outcome = [None] * len(sides)
        for index in order:
            outcome[index] = sides[index]()
        if round_number:
            for index, value in enumerate(outcome):
                results[index].append(value)
    return results


def machine_line():
    with open("/proc/cpuinfo") as file:
        model = next((line.split(":", 1)[1].strip() for line in file
                      if line.startswith("model name")), "unknown processor")
    load = " ".join(f"{value:.1f}" for value in os.getloadavg())
    return f"{os.cpu_count()} processors ({model}), load {load} (1, 5, 15 min)"


# ---------------------------------------------------------------------------------------------
# The simulated host and the program's engine


class Host:
    """The simulated IBM i host of tests/host, on a free port of loopback."""

    def __init__(self, folder):
        self.state = tempfile.mkdtemp(prefix="kormal-bench-", dir="/var/tmp")
        os.rmdir(self.state)  # the launcher makes it
        output = subprocess.run(
            [sys.executable, os.path.join(REPOSITORY, "tests", "host", "simhost.py"), "start",
             "--state", self.state, "--owner", str(os.getpid())],
            check=True, capture_output=True, text=True).stdout
        info = json.loads(output.strip().splitlines()[-1])
        self.port, self.user = info["port"], info["user"]
        self.password_file = os.path.join(folder, "password")
        with open(self.password_file, "w") as file:
            file.write(info["password"] + "\n")
        os.chmod(self.password_file, 0o600)
        self.destination = f"{self.user}@127.0.0.1"
        self.control = os.path.join(folder, "control")
        self.master = None

    def ssh_options(self, shared):
        options = ["-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                   "-o", "LogLevel=ERROR", "-C"]
        if shared:
            options += ["-o", "ControlMaster=no", "-o", "ControlPath=" + self.control]
        return options

    def ssh(self, shared=False):
        return (["sshpass", "-f", self.password_file, "ssh", "-p", str(self.port)]
                + self.ssh_options(shared) + [self.destination])

    def scp(self, shared=False):
        return (["sshpass", "-f", self.password_file, "scp", "-O", "-q", "-P", str(self.port)]
                + self.ssh_options(shared))

    def open_shared(self):
        """OpenSSH's shared connection (ControlMaster), logged in once, with compression."""
        self.master = subprocess.Popen(
            ["sshpass", "-f", self.password_file, "ssh", "-p", str(self.port), "-N", "-C",
             "-o", "ControlMaster=yes", "-o", "ControlPath=" + self.control,
             "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
             "-o", "LogLevel=ERROR", self.destination])
        deadline = time.monotonic() + 30
        while not os.path.exists(self.control):
            if time.monotonic() > deadline or self.master.poll() is not None:
                raise RuntimeError("OpenSSH's shared connection could not be opened")
            time.sleep(0.05)

    def close_shared(self):
        if self.master:
            subprocess.run(["ssh", "-o", "ControlPath=" + self.control, "-O", "exit",
                            self.destination], capture_output=True)
            self.master.wait()
            self.master = None

    def host_path(self, path):
        """Where a path of the host's /tmp lies here."""
        return os.path.join(self.state, "tmp", os.path.relpath(path, "/tmp"))

    def stop(self):
        self.close_shared()
        subprocess.run([sys.executable, os.path.join(REPOSITORY, "tests", "host", "simhost.py"),
                        "stop", "--state", self.state], capture_output=True)


class Engine:
    """kormal_install_bench, logged in to the host, answering one request at a time."""

    def __init__(self, binary, host, folder):
        config = os.path.join(folder, "config")
        os.makedirs(config, exist_ok=True)
        self.process = subprocess.Popen(
            [binary, "--host", "127.0.0.1", "--port", str(host.port), "--user", host.user,
             "--password-file", host.password_file],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
            env=dict(os.environ, XDG_CONFIG_HOME=config))
        if not json.loads(self.process.stdout.readline() or "{}").get("ready"):
            raise RuntimeError("the program's engine could not log in to the simulated host")

    def ask(self, **request):
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        answer = json.loads(self.process.stdout.readline())
        if "error" in answer:
            raise RuntimeError(f"{request['do']} failed: {answer['error']}")
        return answer

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def timed(command, **options):
    start = time.monotonic()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **options)
    return time.monotonic() - start


# ---------------------------------------------------------------------------------------------
# Upload


def write_incompressible(path, size):
    with open(path, "wb") as file:
        for _ in range(size // MIB):
            file.write(os.urandom(MIB))


def write_compressible(path, size):
    """Lines of words from a vocabulary of 800: zlib packs it about 3.5 to 1, as it packs text."""
    generator = random.Random(214)
    letters = "abcdefghijklmnopqrstuvwxyz"
    words = ["".join(generator.choices(letters, k=generator.randint(2, 12))) for _ in range(800)]
    with open(path, "wb") as file:
        written = 0
        while written < size:
            line_words = generator.choices(words, k=40 * 1024)
            text = " ".join(line_words).encode()
            lines = bytearray(text)
            for position in range(80, len(lines), 80):
                if lines[position] == 32:
                    lines[position] = 10
            block = bytes(lines[:size - written])
            file.write(block)
            written += len(block)


def packing_ratio(path):
    with open(path, "rb") as file:
        data = file.read(8 * MIB)
    return len(data) / len(zlib.compress(data, 6))


def bench_upload(engine, host, folder, pairs, size):
    kinds = [("incompressible", write_incompressible, ">= 1.0"),
             ("compressible", write_compressible, ">= 0.8")]
    host.open_shared()
    try:
        for kind, write, aim in kinds:
            local = os.path.join(folder, f"{kind}.savf")
            write(local, size)
            remote = f"/tmp/bench-{kind}"

            def program():
                return engine.ask(do="upload", local=local, remote=remote + "-program.savf")[
                    "seconds"]

            def scp_own():
                return timed(host.scp() + [local, f"{host.destination}:{remote}-scp.savf"])

            def scp_shared():
                return timed(host.scp(True) + [local, f"{host.destination}:{remote}-shared.savf"])

            times = in_pairs(pairs, [program, scp_own, scp_shared])
            for suffix in ("program", "scp", "shared"):
                copy = host.host_path(f"{remote}-{suffix}.savf")
                if os.path.getsize(copy) != size:
                    raise RuntimeError(f"the host holds {os.path.getsize(copy)} bytes of {copy}")
            own = Figure("scp -O -C, its own connection", "MiB/s", 1 / MIB, aim)
            shared = Figure("scp -O -C over a shared connection", "MiB/s", 1 / MIB)
            for a, b, c in zip(*times):
                own.add(size / a, size / b)
                shared.add(size / a, size / c)
            print_figures(
                f"Upload of {size // MIB} MiB, {kind} (zlib packs it {packing_ratio(local):.1f}"
                f" to 1): throughput against", [own, shared],
                ["ratio: the program's throughput over the peer's (above 1: the program is faster);",
                 "the program's time is the upload on its logged-in session; scp's own connection "
                 "includes its log-in,",
                 "the shared one (ControlMaster, logged in once) does not: channel against "
                 "channel, plus starting the client"])
            for suffix in ("program", "scp", "shared"):
                os.remove(host.host_path(f"{remote}-{suffix}.savf"))
            os.remove(local)
    finally:
        host.close_shared()


# ---------------------------------------------------------------------------------------------
# Installation


INSTALL_ARGS = {
    "KORMAL_INSTALL": 1, "KORMAL_LIBL": "KORM214", "RAVELINT_LIBL": "RAVELINT",
    "KORMAL_SERVER_ID": "KORM214", "KORMAL_IFS": "/brenmoor/korm214", "KORMAL_SERVER_PORT": 5250,
    "KORMAL_CREATE_SERVER": 1, "KORMAL_INSTALL_DEMO": 0, "KORMAL_UPDATE_TESSIVANE": 1,
    "TESSIVANE_SERVER_ID": "TESSIVANE"}


def install_script(host, steps, bin_folder, log_folder, shared):
    """The peer: the same steps as a shell script, one `ssh` per command and `scp` both ways."""
    ssh = " ".join(shlex.quote(part) for part in host.ssh(shared))
    scp = " ".join(shlex.quote(part) for part in host.scp(shared))
    # Every command runs, whatever the ones before it gave, as the program's runner runs them; the
    # script's status is that of the job log's copy.
    lines = [f"ssh_() {{ {ssh} \"$1\"; }}", f"ssh_ {shlex.quote(steps['check'])}",
             f"ssh_ {shlex.quote(steps['folder'])}",
             f"{scp} {shlex.quote(os.path.join(bin_folder, steps['package']))} "
             f"{shlex.quote(host.destination + ':' + steps['remote_package'])}"]
    lines += [f"ssh_ {shlex.quote(command)}" for command in steps["sequence"]]
    lines.append(f"{scp} {shlex.quote(host.destination + ':' + steps['joblog'])} "
                 f"{shlex.quote(os.path.join(log_folder, steps['joblog_name']))}")
    return "\n".join(lines) + "\n"


def bench_install(engine, host, folder, pairs):
    resources = os.path.join(folder, "resources")
    bin_folder, log_folder = os.path.join(resources, "bin"), os.path.join(resources, "log")
    os.makedirs(bin_folder)
    os.makedirs(log_folder)
    package = os.path.join(bin_folder, "kormal-2.1.214.savf")
    subprocess.run([sys.executable, os.path.join(REPOSITORY, "tests", "host", "make_package.py"),
                    package, "--version", "2.1.214"], check=True)
    steps = engine.ask(do="commands", folder=resources, args=INSTALL_ARGS)
    scripts = {}
    for shared in (False, True):
        scripts[shared] = os.path.join(folder, f"install-{'shared' if shared else 'own'}.sh")
        with open(scripts[shared], "w") as file:
            file.write(install_script(host, steps, bin_folder, log_folder, shared))
    host.open_shared()
    try:
        def program():
            return engine.ask(do="install", folder=resources, args=INSTALL_ARGS)["seconds"]

        def script_own():
            return timed(["bash", scripts[False]])

        def script_shared():
            return timed(["bash", scripts[True]])

        times = in_pairs(pairs, [program, script_own, script_shared])
    finally:
        host.close_shared()
    own = Figure("a script of ssh and scp, each logging in", "s", 1, "<= 0.5")
    shared = Figure("the same script over one shared connection", "s", 1)
    for a, b, c in zip(*times):
        own.add(a, b)
        shared.add(a, c)
    print_figures(
        f"Whole installation, package of {os.path.getsize(package)} bytes, "
        f"{len(steps['sequence'])} commands of the sequence: time against", [own, shared],
        ["ratio: the program's time over the script's (below 1: the program is faster);",
         "the script runs the library check, the upload folder, scp of the package, one ssh per "
         "command and scp of the job log;",
         "its first form logs in for every call, its second runs each over one open connection "
         "(ControlMaster): channel against channel, plus starting the client"])


# ---------------------------------------------------------------------------------------------
# First painted page


def bench_paint(build, folder, pairs, detail):
    program = os.path.join(build, "src", "main", "kormal-installer")
    bare = os.path.join(build, "bench", "kormal_bare_webview")
    page, files = first_paint.copy_first_page(program, os.path.join(folder, "page"), REPOSITORY)
    retried = []

    def run(command):
        # A client that cannot reach its new display at all (seen rarely on a loaded machine,
        # either side) is started once more; the pairs are counted as run.
        for attempt in range(3):
            try:
                return first_paint.paint_run(command, detail=detail > 0)
            except RuntimeError as error:
                if attempt == 2 or "0 changes of the screen" not in str(error):
                    raise
                retried.append(os.path.basename(command[0]))

    results = in_pairs(pairs, [lambda: run([program]), lambda: run([bare, page])])
    figures = [Figure("time to the painted page", "ms", 1000, "<= 1.10"),
               Figure("memory RSS", "MiB", 1 / 1024, "<= 1.05"),
               Figure("memory own PSS", "MiB", 1 / 1024, "<= 1.05")]
    for ours, peer in zip(*results):
        for index, figure in enumerate(figures):
            figure.add(ours[index], peer[index])
    notes = ["ratio: the program's over the bare window's (below 1: the program is faster or "
             "smaller);",
             f"the bare window shows the program's first page copied out: "
             f"{', '.join(sorted(files))};",
             "memory over the UI, web and network processes; own PSS counts each page that any "
             "of them maps once"]
    if retried:
        notes.append(f"started again after showing nothing: {', '.join(retried)}")
    print_figures("First painted wizard page", figures, notes)
    if detail:
        print_memory_detail(results, detail)


def print_memory_detail(results, rows):
    """The mappings whose RSS differs most between the two, as the median over the pairs."""
    def medians(runs):
        keys = set().union(*(run[3] for run in runs))
        return {key: statistics.median(run[3].get(key, 0) for run in runs) for key in keys}

    ours, peer = medians(results[0]), medians(results[1])
    keys = sorted(set(ours) | set(peer), key=lambda key: -abs(ours.get(key, 0) - peer.get(key, 0)))
    print(f"\n  RSS by process and mapping, median over the pairs (MiB)")
    print(f"  {'process':18}{'program':>9}{'peer':>9}{'diff':>8}   mapping")
    for key in keys[:rows]:
        a, b = ours.get(key, 0) / 1024, peer.get(key, 0) / 1024
        print(f"  {key[0]:18}{a:9.1f}{b:9.1f}{a - b:+8.1f}   {key[1]}")
    for process in sorted({key[0] for key in keys}):
        a = sum(value for key, value in ours.items() if key[0] == process) / 1024
        b = sum(value for key, value in peer.items() if key[0] == process) / 1024
        print(f"  {process:18}{a:9.1f}{b:9.1f}{a - b:+8.1f}   (the whole process)")


# ---------------------------------------------------------------------------------------------
# Install log on page 6


PAGELOG_MAX_PAIRS = 5  # a page on quadratic code takes minutes a run
# Xvfb finds its display by the network namespace's abstract sockets, and names its socket file and
# its compiled keymap by it, which a server outside with the same number would share: their folders
# are private ones too.
NAMESPACE = ("mkdir -p /tmp/.X11-unix /var/lib/xkb && "
             "mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && "
             "mount -t tmpfs -o mode=755 tmpfs /var/lib/xkb && ip link set lo up && exec \"$@\"")


def size_label(size):
    if size >= MIB:
        return f"{size / MIB:g} MiB"
    return f"{size / 1024:g} KiB"


def parse_sizes(text):
    """"256K,1M,4M" (KiB, MiB, or bytes) as bytes, smallest first."""
    units = {"K": 1024, "M": MIB}
    sizes = [int(part[:-1]) * units[part[-1].upper()] if part[-1].upper() in units else int(part)
             for part in text.split(",")]
    return sorted(sizes)


def growth(size_1, time_1, size_2, time_2, cap):
    """The exponent of time over size between two sizes, as text. A time is seconds, "over" (the
    cap) or None (not run); over the cap gives a lower bound."""
    if not isinstance(time_1, float) or time_2 is None:
        return "-"
    if time_2 == "over":
        return f"at least {math.log(cap / time_1) / math.log(size_2 / size_1):.2f}"
    return f"{math.log(time_2 / time_1) / math.log(size_2 / size_1):.2f}"


def bench_pagelog(build, pairs, sizes, cap, stream):
    pairs = min(pairs, PAGELOG_MAX_PAIRS)
    output = subprocess.run(
        ["unshare", "--net", "--mount", "sh", "-c", NAMESPACE, "sh", sys.executable,
         os.path.join(HERE, "page_log.py"), "--build", os.path.abspath(build),
         "--sizes", ",".join(map(str, sizes)), "--pairs", str(pairs), "--cap", str(cap),
         "--stream", stream], check=True, stdout=subprocess.PIPE, text=True).stdout
    print_pagelog(json.loads(output.strip().splitlines()[-1]), pairs, cap, stream)


def print_pagelog(results, pairs, cap, stream):
    stream_name = {"stderr": "standard error only", "stdout": "standard output"}[stream]
    print(f"\nInstall log on page 6: the install program's output on {stream_name}, "
          f"final status \"{results['final']}\" ({pairs} pairs, cap {cap:g} s a run): "
          f"the page's time against the engine's")
    # (Ratios on quadratic code reach the thousands: wider columns than the other figures'.)
    print(f"  {'':52}{'page':>9}{'engine':>9}   ratio{'min':>9}{'median':>9}{'max':>9}   aim")
    page_medians, engine_medians, notes, short = [], [], [], []
    for index, runs in enumerate(results["sizes"]):
        times = [run["seconds"] for run in runs["page"] if "seconds" in run]
        if not runs["page"]:
            page = None
        elif len(times) < len(runs["page"]):
            page = "over"
        else:
            page = float(statistics.median(times))
        engine = float(statistics.median(runs["engine"]))
        page_medians.append(page)
        engine_medians.append(engine)
        short += [f"{size_label(runs['size'])}: {run['shown']} of {run['expected']}"
                  for run in runs["page"] if "shown" in run and run["shown"] < run["expected"]]
        label = f"{size_label(runs['size'])} of output (s)"
        aim = "<= 2.0" if index == len(results["sizes"]) - 1 else ""
        if not isinstance(page, float):
            shown = "over the cap" if page else "not run"
            print(f"  {label:40}{shown:>21}{engine:9.2f}{'':35}   {aim}")
            continue
        ratios = [a / b for a, b in zip(times, runs["engine"])]
        print(f"  {label:52}{page:9.2f}{engine:9.2f}        {min(ratios):9.2f}"
              f"{statistics.median(ratios):9.2f}{max(ratios):9.2f}   {aim}")
        notes.append(f"{size_label(runs['size'])} "
                     f"{statistics.median(run['status_seconds'] for run in runs['page']):.2f} s")
    sizes = [runs["size"] for runs in results["sizes"]]
    for name, medians, aim in [("page's", page_medians, "   aim <= 1.2"),
                               ("engine's", engine_medians, "")]:
        steps = [f"{size_label(sizes[i])} to {size_label(sizes[i + 1])} "
                 f"{growth(sizes[i], medians[i], sizes[i + 1], medians[i + 1], cap)}"
                 for i in range(len(sizes) - 1)]
        # Overall: from the smallest output to the largest that the page was shown.
        last = max((i for i, median in enumerate(medians) if median is not None), default=0)
        if last:
            steps.append(f"overall ({size_label(sizes[0])} to {size_label(sizes[last])}) "
                         f"{growth(sizes[0], medians[0], sizes[last], medians[last], cap)}")
        print(f"  growth exponent of the {name} time: {', '.join(steps) or '-'}{aim}")
    print("  ratio: the page's time over the engine's; the page's from the click on INSTALL to "
          "the first frame after the final status")
    print("  with the log box holding the whole output; the engine's from the call of install "
          "to its reply; exponent 1: linear growth")
    if notes:
        print("  the final status itself was set at (median): " + ", ".join(notes))
    if results["over_from"]:
        print(f"  over the cap: the page had not ended {cap:g} s after INSTALL; larger outputs "
              f"were not shown to the page")
    if short:
        print("  THE LOG BOX HELD FEWER CHARACTERS THAN THE OUTPUT: " + "; ".join(short))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(REPOSITORY, "build", "release"),
                        help="the build folder (default: build/release)")
    parser.add_argument("--pairs", type=int, default=15, help="counted pairs per figure")
    parser.add_argument("--only", default="upload,install,paint,pagelog",
                        help="which benchmarks, comma-separated: upload, install, paint, pagelog")
    parser.add_argument("--size-mib", type=int, default=64, help="size of the upload packages")
    parser.add_argument("--memory-detail", type=int, default=0, metavar="ROWS",
                        help="also print the ROWS mappings whose RSS differs most (paint)")
    parser.add_argument("--pagelog-sizes", type=parse_sizes, default="256K,1M,4M",
                        help="sizes of the install program's output (pagelog; K, M or bytes)")
    parser.add_argument("--pagelog-cap", type=float, default=600,
                        help="seconds after INSTALL that a page's run may take (pagelog)")
    parser.add_argument("--pagelog-stream", choices=["stderr", "stdout"], default="stderr",
                        help="where the install program writes its output (pagelog)")
    options = parser.parse_args()
    chosen = set(options.only.split(","))
    if os.geteuid() != 0:
        sys.exit("bench/run.py runs as root: the simulated host adds a user, own PSS reads "
                 "/proc/PID/pagemap")

    print("machine: " + machine_line())
    print(f"build: {os.path.relpath(options.build, REPOSITORY)}; "
          f"{options.pairs} pairs per figure after one warm-up, the starting side alternating")
    with tempfile.TemporaryDirectory(prefix="kormal-bench-") as folder:
        if chosen & {"upload", "install"}:
            host = Host(folder)
            engine = None
            try:
                engine = Engine(os.path.join(options.build, "bench", "kormal_install_bench"), host,
                                folder)
                if "upload" in chosen:
                    bench_upload(engine, host, folder, options.pairs, options.size_mib * MIB)
                if "install" in chosen:
                    bench_install(engine, host, folder, options.pairs)
            finally:
                if engine:
                    engine.close()
                host.stop()
        if "paint" in chosen:
            bench_paint(options.build, folder, options.pairs, options.memory_detail)
        if "pagelog" in chosen:
            bench_pagelog(options.build, options.pairs, options.pagelog_sizes,
                          options.pagelog_cap, options.pagelog_stream)
    print("\nmachine at the end: " + machine_line())


if __name__ == "__main__":
    main()
