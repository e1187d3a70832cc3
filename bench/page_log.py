#!/usr/bin/env python3
"""The install log of page 6 beside the engine: how long the window takes from INSTALL to its
final status when the install program writes a large output, and how long the engine alone takes
for the same installation (see bench/README.md, "Install log on page 6").

bench/run.py starts this script in a network namespace of its own, with loopback up and a private
folder of X11 sockets: the program always logs in on port 22, which the simulated host can take
there. It prints its measures as one JSON line on standard output and its progress on standard
error:

    page_log.py --build DIR --sizes BYTES,... [--pairs N] [--cap SECONDS] [--stream stderr]

- The page: the real program on a virtual display of its own, driven through WebKitWebDriver as the
  ui tests drive it (a fresh installation folder for every run), walked to page 5 with the same
  choices as the engine's; timed in the page from the click on INSTALL to the first frame after
  `install-status` reads its final text with the log box holding all of the output.
- The engine: `install` of kormal_install_bench on a logged-in session, with the same package,
  choices and host knobs, timed from the call to its reply.

Every run of the page stops at the cap: it is then "over the cap", and larger outputs are not
shown to the page any more.
"""

import argparse
import contextlib
import json
import os
import signal
import socket
import sys
import tempfile
import time
import types
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(REPOSITORY, "tests", "ui"))
sys.path.insert(0, os.path.join(REPOSITORY, "tests", "host"))

import fakeibmi  # noqa: E402
import first_paint  # noqa: E402
import run  # noqa: E402
import test_wizard  # noqa: E402
import webdriver  # noqa: E402

# The output of the install program, and the status the page ends with.
STREAMS = {
    "stderr": ({"only": ["KORMALINST"], "stderr_only": True}, "extra_stderr", "Error"),
    "stdout": ({"only": ["KORMALINST"]}, "extra_stdout", "Complete"),
}

# Set up on page 5 before INSTALL is clicked. The start is taken when the click reaches the page;
# the end at the first frame after `install-status` shows a final text, once the log box holds at
# least `expected` characters (the layout forced, so that a page that defers its work to a frame
# pays for it here). A log box that stays short for 2 s after the final status ends the run too,
# with what it holds. Nothing here runs for each record: the log box is read only after the
# final status.
RECORDER = """
const [expected] = arguments;
if (document.getElementById('install-status')) return 'install-status is there before INSTALL';
const run = window.pageLogRun = {};
const finish = (result) => {
  run.result = result;
  if (run.waiter) run.waiter(result);
};
window.addEventListener('click', () => { run.start = performance.now(); },
                        {capture: true, once: true});
const afterFrame = (then) => requestAnimationFrame(() => {
  const channel = new MessageChannel();
  channel.port1.onmessage = then;
  channel.port2.postMessage(null);
});
const settle = (status, statusAt) => {
  let length = -1, since = performance.now();
  const check = () => {
    const box = document.getElementById('listbox');
    const shown = box ? (box.scrollHeight, box.textContent.length) : 0;
    const now = performance.now();
    if (shown >= expected || (shown === length && now - since >= 2000)) {
      finish({status, statusMs: statusAt - run.start, shownMs: now - run.start, shown});
      return;
    }
    if (shown !== length) { length = shown; since = now; }
    afterFrame(check);
  };
  afterFrame(check);
};
const watch = (element) => {
  const observer = new MutationObserver(() => {
    if (element.textContent !== 'Complete' && element.textContent !== 'Error') return;
    observer.disconnect();
    settle(element.textContent, performance.now());
  });
  observer.observe(element, {childList: true, characterData: true, subtree: true});
};
const appear = new MutationObserver(() => {
  const element = document.getElementById('install-status');
  if (!element) return;
  appear.disconnect();
  watch(element);
});
appear.observe(document.body, {childList: true, subtree: true});
return null;
"""

WAIT = """
const done = arguments[arguments.length - 1];
const run = window.pageLogRun;
if (run.result) done(run.result); else run.waiter = done;
"""


class Cleanups(contextlib.ExitStack):
    """What the ui tests' wizard session needs of a test case: cleanups, run last to first, and a
    name (for the copy of the driver's log)."""

    def addCleanup(self, function, *args, **kwargs):  # noqa: N802 (unittest's name)
        self.callback(function, *args, **kwargs)

    def id(self):
        return "page-log"


def start_time(pid):
    try:
        with open(f"/proc/{pid}/stat") as file:
            return file.read().rsplit(")", 1)[1].split()[19]
    except OSError:
        return None


def end_leftovers(processes):
    """Kills what is left of the processes recorded as (pid, start time): the driver ends the
    program when its session is deleted, but a window that is still busy may outlive it."""
    for pid, started in processes:
        if start_time(pid) == started:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)


def wait_for_result(driver, seconds):
    """The recorder's result, or None when the page has not ended within `seconds`. One
    asynchronous script waits for it: the page is not polled while it works."""
    driver.call("POST", "/timeouts", {"script": max(1, int(seconds * 1000))})
    request = urllib.request.Request(
        f"{driver.base}/session/{driver.session}/execute/async",
        data=json.dumps({"script": WAIT, "args": []}).encode(), method="POST",
        headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=seconds + 60) as response:
            return json.loads(response.read())["value"]
    except urllib.error.HTTPError as error:
        text = error.read().decode(errors="replace")
        if "timeout" in text:
            return None
        raise webdriver.WebDriverError("waiting for the final status: " + text)
    except (socket.timeout, TimeoutError):
        return None


def walk_to_page_5(w, host):
    """The choices of the engine's installation (run.INSTALL_ARGS): the defaults, the Tessivane
    server TESSIVANE and a new Ravelint server."""
    for page, action in [(1, "#button-next"), (2, "#licenceAgree"), (2, "#button-next")]:
        w.wait_page(page)
        w.click(action)
    w.wait_page(3)
    w.log_in(host)
    w.wait_page(4, timeout=60)
    w.settle()
    w.choose("tessivane_server_id", "TESSIVANE")
    w.click('[name="kormal_create_server"]')
    w.click("#button-next")
    w.wait_page(5)


def page_run(program, host, expected, cap):
    """One installation through the window. Gives {"seconds", "status_seconds", "status",
    "shown"}, or {"over_cap": True}."""
    with first_paint.Display() as display, Cleanups() as cleanups:
        os.environ["DISPLAY"] = display.name
        w = test_wizard.Wizard(cleanups, binary=program)

        def close():
            processes = [(pid, start_time(pid)) for pid in first_paint.descendants(w.d.process.pid)]
            w.d.close()
            end_leftovers(processes)

        cleanups.callback(close)
        walk_to_page_5(w, host)
        problem = w.d.execute(RECORDER, expected)
        if problem:
            raise RuntimeError(problem)
        clicked = time.monotonic()
        w.click("#button-next")
        result = wait_for_result(w.d, cap - (time.monotonic() - clicked))
        if result is None:
            return {"over_cap": True}
        return {"seconds": result["shownMs"] / 1000, "status_seconds": result["statusMs"] / 1000,
                "status": result["status"], "shown": result["shown"]}


def engine_run(engine, resources, size, expect_error):
    request = {"do": "install", "folder": resources, "args": run.INSTALL_ARGS}
    if expect_error:
        request["expect"] = "error"
    answer = engine.ask(**request)
    if answer["payload_bytes"] < size:
        raise RuntimeError(f"the engine's records held {answer['payload_bytes']} bytes, fewer "
                           f"than the {size} bytes of output")
    return answer["seconds"]


def describe(page):
    if "over_cap" in page:
        return "over the cap"
    return f"{page['seconds']:.2f} s (status {page['status']} at {page['status_seconds']:.2f} s)"


def measure(options, folder, cleanups):
    program = os.path.join(options.build, "src", "main", "kormal-installer")
    knobs, key, final = STREAMS[options.stream]
    host = test_wizard.Host(cleanups)
    # The engine logs in as the window does, on port 22, its password read from a file.
    password_file = os.path.join(folder, "password")
    with open(os.open(password_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as file:
        file.write(host.password + "\n")
    engine = run.Engine(os.path.join(options.build, "bench", "kormal_install_bench"),
                        types.SimpleNamespace(port=22, user=host.user,
                                              password_file=password_file), folder)
    cleanups.callback(engine.close)
    resources = os.path.join(folder, "resources")
    os.makedirs(os.path.join(resources, "bin"))
    os.makedirs(os.path.join(resources, "log"))
    test_wizard.make_package(test_wizard.VERSION)(os.path.join(resources, "bin"))

    def sides(size):
        """The page's run and the engine's for `size` bytes of output."""
        host.set_knobs(dict(knobs, **{key: size}))
        # The characters of the output as the log box shows them (the filler is UTF-8).
        expected = len(fakeibmi.filler(size).decode("utf-8"))

        def page():
            result = page_run(program, host, expected, options.cap)
            if result.get("status", final) != final:
                raise RuntimeError(f"the page ended with {result['status']}, not {final}")
            result["expected"] = expected
            return result

        return page, lambda: engine_run(engine, resources, size, final == "Error")

    def progress(text):
        print(f"page log: {text}", file=sys.stderr, flush=True)

    page, peer = sides(options.sizes[0])
    warm_page = describe(page())
    progress(f"warm-up with {options.sizes[0]} bytes: page {warm_page}, "
             f"engine {peer():.2f} s")
    results = []
    over = None  # the first size whose page went over the cap
    for size in options.sizes:
        page, peer = sides(size)
        runs = {"size": size, "page": [], "engine": []}
        for pair in range(options.pairs):
            for side in ("page", "engine") if pair % 2 == 0 else ("engine", "page"):
                if side == "engine":
                    runs["engine"].append(peer())
                elif over is None:
                    runs["page"].append(page())
                    if "over_cap" in runs["page"][-1]:
                        over = size
            shown = describe(runs["page"][-1]) if runs["page"] else "not run"
            progress(f"{size} bytes, pair {pair + 1}: page {shown}, "
                     f"engine {runs['engine'][-1]:.2f} s")
        results.append(runs)
    # Both sides ran the same installation.
    with open(os.path.join(host.state, "log", "kormalinst.jsonl")) as file:
        parameters = {json.dumps(json.loads(line)["parameters"], sort_keys=True)
                      for line in file if line.strip()}
    if len(parameters) != 1:
        raise RuntimeError(f"the install program ran with {len(parameters)} sets of values: "
                           f"{sorted(parameters)}")
    return {"stream": options.stream, "final": final, "cap": options.cap,
            "pairs": options.pairs, "over_from": over, "sizes": results}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--sizes", required=True,
                        type=lambda text: [int(size) for size in text.split(",")])
    parser.add_argument("--pairs", type=int, default=3)
    parser.add_argument("--cap", type=float, default=600)
    parser.add_argument("--stream", choices=sorted(STREAMS), default="stderr")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="kormal-bench-pagelog-") as folder, \
            Cleanups() as cleanups:
        os.environ["KORMAL_UI_WORK"] = os.path.join(folder, "ui")
        print(json.dumps(measure(options, folder, cleanups)), flush=True)


if __name__ == "__main__":
    main()
