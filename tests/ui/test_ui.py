"""The real program under Xvfb, driven through WebKitWebDriver.

Environment (set by CTest): KORMAL_BINARY (the installer), KORMAL_PROBE (the same shell with a
test handler, see probe_app.cpp), KORMAL_UI_WORK (a folder for installation folders and logs),
KORMAL_SCREENSHOTS (where screenshots for review go).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import Driver, WebDriverError  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ORIGIN = "kormal://app"
MAIN_TITLE = "Dravenholt Kormal 2.0 installer"
REFUSED = ("not allowed to open {}: only http and https addresses and files in the program's "
           "folders bin and log")

README = """# Release notes

Kormal 2.0 brings:

- faster installs
- a new log

See [the site](https://example.com/kormal).
"""


def make_pdf(text):
    """A small, valid one-page PDF that shows `text`."""
    stream = f"BT /F1 24 Tf 72 720 Td ({text}) Tj ET".encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return bytes(out)


class Installation:
    """A folder that holds a copy of a program with its resource folders "bin" and "log"."""

    def __init__(self, binary, readme=README, logs=(), package=None):
        """`package(folder)` writes the package file into "bin"; by default a stand-in of
        version 2.1.300."""
        work = os.environ.get("KORMAL_UI_WORK") or tempfile.gettempdir()
        os.makedirs(work, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix="install-", dir=work)
        self.binary = os.path.join(self.root, os.path.basename(binary))
        try:
            os.link(binary, self.binary)
        except OSError:
            shutil.copy2(binary, self.binary)
        self.bin = os.path.join(self.root, "bin")
        self.log = os.path.join(self.root, "log")
        os.makedirs(self.bin)
        os.makedirs(self.log)
        if package:
            package(self.bin)
        else:
            with open(os.path.join(self.bin, "kormal-2.1.300.savf"), "wb") as file:
                file.write(b"package")
        with open(os.path.join(self.bin, "README.md"), "w", encoding="utf-8") as file:
            file.write(readme)
        for name, text, mtime in logs:
            path = os.path.join(self.log, name)
            with open(path, "wb") as file:
                file.write(make_pdf(text))
            os.utime(path, (mtime, mtime))

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class PreparedInstallation:
    """An installation folder that is there already: the program "kormal-installer" with "bin"
    and "log" beside it."""

    def __init__(self, root):
        self.root = os.path.abspath(root)
        self.binary = os.path.join(self.root, "kormal-installer")
        self.bin = os.path.join(self.root, "bin")
        self.log = os.path.join(self.root, "log")


def x_windows():
    """(title, width, height) of every X window that has a title."""
    listing = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                             check=True).stdout
    found = []
    for match in re.finditer(r'^\s*0x[0-9a-f]+ "(.*)": \(.*\)\s+(\d+)x(\d+)\+', listing, re.M):
        found.append((match.group(1), int(match.group(2)), int(match.group(3))))
    return found


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as file:
        return file.read()


def screenshot(driver, name):
    folder = os.environ.get("KORMAL_SCREENSHOTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        # What the page just changed is painted by the frame after next: a screenshot taken
        # before that shows the page as it was. Text in a web font is drawn once it has loaded.
        driver.execute_async("const done = arguments[0];"
                             "document.fonts.ready.then(() => requestAnimationFrame("
                             "() => requestAnimationFrame(() => done())))")
        driver.screenshot(os.path.join(folder, name))


# Calls a command from the page and shows the outcome in the page, as the wizard would.
INVOKE = """
const [command, args, done] = arguments;
const show = (kind, value) => {
  const line = document.createElement('p');
  line.className = 'outcome';
  line.textContent = kind + ': ' + JSON.stringify(value);
  document.body.append(line);
  done({[kind]: value});
};
hostBridge.invoke(command, args === null ? undefined : args)
  .then(value => show('resolved', value), error => show('rejected', error));
"""


class Session:
    """A driver session on a fresh installation of `binary`."""

    def __init__(self, test, binary, logs=(), exit_file=None, package=None, args=(),
                 prepared=None, config="config"):
        """`prepared`: an installation folder laid out elsewhere (as tools/demo.py does), whose
        program runs in this process's environment as it stands; it stays when the test ends.
        `config`: the name of the user's configuration folder in the installation folder."""
        if prepared:
            self.install = PreparedInstallation(prepared)
            env = None
        else:
            self.install = Installation(binary, logs=logs, package=package)
            test.addCleanup(self.install.remove)
            # What the program keeps or looks up of the user's (the known hosts, the programs
            # that open a file or address) lies in the installation folder.
            self.config = os.path.join(self.install.root, config)
            env = dict(os.environ, XDG_CONFIG_HOME=self.config,
                       XDG_DATA_HOME=os.path.join(self.install.root, "data"))
        program, args = self.install.binary, ["--automation", *args]
        if exit_file:
            program, args = os.path.join(HERE, "record_exit.sh"), [exit_file, program] + args
        # The driver's output, which holds the program's standard error too.
        self.log = os.path.join(self.install.root, "driver.log")
        # The driver's log holds the program's standard error: kept beside the run's other files.
        work = os.environ.get("KORMAL_UI_WORK") or tempfile.gettempdir()
        os.makedirs(work, exist_ok=True)
        test.addCleanup(lambda: os.path.exists(self.log) and shutil.copyfile(
            self.log, os.path.join(work, test.id() + ".log")))
        self.driver = Driver(program, args, log_path=self.log, env=env)
        test.addCleanup(self.driver.close)
        self.driver.wait_for("the wizard's shell page",
                             lambda: self.driver.url() == ORIGIN + "/kormal/www/index.html")
        # The wizard puts its first page into the body once the version has come: a test that
        # adds to the body before then would see its additions replaced.
        self.driver.wait_for("the wizard's first page", lambda: self.driver.execute(
            "return document.querySelector('.root') !== null"))

    def invoke(self, command, args=None):
        return self.driver.execute_async(INVOKE, command, args)

    def window_for(self, url_test):
        """Switches to the window whose address passes `url_test` and gives its handle."""
        for handle in self.driver.window_handles():
            self.driver.switch_to(handle)
            if url_test(self.driver.url()):
                return handle
        return None


def binary():
    return os.environ["KORMAL_BINARY"]


class MainWindow(unittest.TestCase):
    def setUp(self):
        self.s = Session(self, binary())
        self.d = self.s.driver

    def test_size_title_and_start_chain(self):
        # The page got 1024 x 768 CSS pixels, and the window carries the title.
        self.assertEqual(self.d.execute("return [innerWidth, innerHeight]"), [1024, 768])
        self.assertIn((MAIN_TITLE, 1024, 768), x_windows())
        # The window carries the program's own 32 x 32 icon.
        icon = subprocess.run(["xprop", "-name", MAIN_TITLE, "-notype", "_NET_WM_ICON"],
                              capture_output=True, text=True, check=True).stdout
        self.assertIn("Icon (32 x 32)", icon)
        # The window opened on "/index.html", whose script sent it on without any action; the
        # same happens whenever that page is loaded.
        self.assertEqual(self.d.url(), ORIGIN + "/kormal/www/index.html")
        self.d.get(ORIGIN + "/index.html")
        self.d.wait_for("the start page to move on",
                        lambda: self.d.url() == ORIGIN + "/kormal/www/index.html")
        self.d.wait_for("the page to be painted",
                        lambda: self.d.execute("return document.readyState") == "complete")
        screenshot(self.d, "main-window.png")

    def test_requests_are_answered_from_the_page_table(self):
        fetch = """
const [path, done] = arguments;
fetch(path).then(async r => done({status: r.status, type: r.headers.get('Content-Type'),
  cors: r.headers.get('Access-Control-Allow-Origin'), body: await r.text()}),
  e => done({error: String(e)}));
"""
        root = self.d.execute_async(fetch, "/index.html")
        self.assertEqual(root["type"], "text/html")
        self.assertEqual(root["cors"], ORIGIN)
        for path in ["/kormal/www/nosuchpage.html", "/kormal/www/Home.html", "/no/such/thing"]:
            with self.subTest(path=path):
                got = self.d.execute_async(fetch, path)
                self.assertEqual((got["status"], got["type"], got["cors"], got["body"]),
                                 (200, "text/html", ORIGIN, root["body"]))
        # Every miss of the first try is reported on standard error before the ".html" try.
        for p in ["kormal/www/nosuchpage.html", "kormal/www/Home.html", "no/such/thing"]:
            line = f"Asset `{p}` not found; fallback to {p}.html\n"
            with self.subTest(line=line):
                self.d.wait_for(line, lambda: line in read_text(self.s.log))
        self.assertNotIn("Asset `index.html`", read_text(self.s.log))
        script = self.d.execute_async(fetch, "/main.js")
        self.assertEqual((script["type"], script["cors"]), ("text/javascript", ORIGIN))
        self.assertIn("/kormal/www/index.html", script["body"])
        # A page that the table lacks is the start page, which moves on to the wizard.
        self.d.get(ORIGIN + "/kormal/www/nosuchpage.html")
        self.d.wait_for("the fallback to move on",
                        lambda: self.d.url() == ORIGIN + "/kormal/www/index.html")

    def test_bridge_round_trip(self):
        cases = [
            ("get_version", None, {"resolved": "2.1.300"}),
            ("get_version", {"app": "ignored"}, {"resolved": "2.1.300"}),
            ("nope", None, {"rejected": "command nope not found"}),
            ("Close", {}, {"rejected": "command Close not found"}),
            ("close ", {}, {"rejected": "command close  not found"}),
            ("get_ravelint_servers", {"serverid": 7},
             {"rejected": "invalid args `serverid` for command `get_ravelint_servers`: "
                          "invalid type: integer `7`, expected a borrowed string"}),
            ("check_server_exists", None,
             {"rejected": "invalid args `ravelint` for command `check_server_exists`: "
                          "command check_server_exists missing required key ravelint"}),
            # An asynchronous command answers from a worker thread through the main queue.
            ("verify_connection", {"host": "h", "user": None},
             {"rejected": "invalid args `user` for command `verify_connection`: "
                          "invalid type: null, expected a string"}),
            ("plugin:nothing", None, {"rejected": "command plugin:nothing not found"}),
        ]
        for command, args, expected in cases:
            with self.subTest(command=command, args=args):
                self.assertEqual(self.s.invoke(command, args), expected)
        shown = self.d.execute(
            "return [...document.querySelectorAll('p.outcome')].map(p => p.textContent)")
        self.assertEqual(len(shown), len(cases))
        self.assertIn('rejected: "command nope not found"', shown)
        self.assertEqual(self.d.execute_async(
            "const done = arguments[0]; Promise.all([hostBridge.app.getName(), "
            "hostBridge.app.getVersion()]).then(done)"), ["Kormal", "2.1.214"])

    def test_shell_open_scope(self):
        opener = """
const [target, done] = arguments;
hostBridge.shell.open(target).then(() => done({opened: true}), error => done({refused: error}));
"""
        bin_folder = self.s.install.bin
        for target in ["/etc/passwd", "file:///etc/passwd", bin_folder + "/../driver.log",
                       "javascript:alert(1)", "ftp://example.com/x"]:
            with self.subTest(target=target):
                self.assertEqual(self.d.execute_async(opener, target),
                                 {"refused": REFUSED.format(target)})
        # Within the scope the system is asked; this machine may have no program for it, but
        # then the answer is the system's own error, not the refusal. (Web addresses are checked
        # by the unit tests: here a browser could start and reach the network.)
        for target in [bin_folder, bin_folder + "/README.md"]:
            with self.subTest(target=target):
                outcome = self.d.execute_async(opener, target)
                self.assertNotEqual(outcome, {"refused": REFUSED.format(target)})

    def test_links_that_ask_for_a_new_window_open_no_window(self):
        # Clicked as a user would: a script's click on such a link is blocked before the shell
        # sees it. The file lies in "bin", so the shell hands it to the system.
        self.d.execute("""
const link = document.createElement('a');
link.id = 'notes';
link.textContent = 'notes';
link.href = arguments[0];
link.target = '_blank';
document.body.append(link);
""", "file://" + self.s.install.bin + "/README.md")
        self.d.click("#notes")
        # The click's request reaches the shell before this later call from the same page.
        self.assertEqual(self.s.invoke("get_version"), {"resolved": "2.1.300"})
        self.assertEqual(len(self.d.window_handles()), 1)
        self.assertEqual(self.d.url(), ORIGIN + "/kormal/www/index.html")

    def test_a_page_from_elsewhere_reaches_no_command(self):
        page = os.path.join(self.s.install.root, "elsewhere.html")
        with open(page, "w") as file:
            file.write("<!DOCTYPE html><title>elsewhere</title><p>elsewhere</p>")
        self.d.get("file://" + page)
        self.assertEqual(self.d.execute(
            "return [typeof hostBridge, typeof window.__kormalDeliver]"), ["undefined", "undefined"])
        # The message handler itself is reachable from any page the view shows.
        self.assertEqual(self.d.execute(
            "return typeof window.webkit.messageHandlers.kormal.postMessage"), "function")


class Bridge(unittest.TestCase):
    """Runs the test program: the same shell and window with a handler that can send events."""

    def setUp(self):
        self.s = Session(self, os.environ["KORMAL_PROBE"])
        self.d = self.s.driver

    def test_ten_thousand_events_reach_the_page_in_order_before_the_reply(self):
        result = self.d.execute_async("""
const done = arguments[0];
const got = [];
let replied = false;
let late = 0;
// Not awaited: a registration counts from the moment listen is called.
const registration = hostBridge.appWindow.listen('probe', event => {
  if (replied) late++;
  got.push(event.payload.n);
});
hostBridge.invoke('probe_emit', {count: 10000}).then(async reply => {
  replied = true;
  (await registration)();
  done({reply, count: got.length, late,
        ordered: got.every((n, i) => n === i)});
}, error => done({error}));
""")
        self.assertEqual(result, {"reply": 10000, "count": 10000, "late": 0, "ordered": True})
        # After unlisten nothing more arrives.
        result = self.d.execute_async("""
const done = arguments[0];
let got = 0;
hostBridge.appWindow.listen('probe', () => got++).then(unlisten => {
  unlisten();
  hostBridge.invoke('probe_emit', {count: 50}).then(reply => done({reply, got}));
});
""")
        self.assertEqual(result, {"reply": 50, "got": 0})

    def test_a_page_from_elsewhere_reaches_no_command(self):
        page = os.path.join(self.s.install.root, "elsewhere.html")
        with open(page, "w") as file:
            file.write("<!DOCTYPE html><title>elsewhere</title><p>elsewhere</p>")
        self.d.get("file://" + page)
        # A forged call, with and without a guess at the token, from a page outside the scheme.
        self.d.execute("""
const channel = window.webkit.messageHandlers.kormal;
channel.postMessage({kind: 'ready'});
channel.postMessage({kind: 'call', id: 1, command: 'probe_forged', args: '{}'});
channel.postMessage({token: '0', kind: 'call', id: 2, command: 'probe_forged', args: '{}'});
""")
        self.d.get(ORIGIN + "/kormal/www/index.html")
        self.d.wait_for("the bridge", lambda: self.d.execute("return typeof hostBridge") == "object")
        # The wizard's own page may call commands of its own; the forged ones never arrive.
        self.assertNotIn("probe_forged", self.s.invoke("probe_seen")["resolved"])

    def test_a_page_replaced_mid_call_does_not_settle_its_successors_calls(self):
        # The old page's call 1 is answered after the page was replaced; the new page's own
        # call 1 must get its own reply.
        self.d.execute("hostBridge.invoke('probe_emit', {count: 20000}); location.reload();")
        self.d.wait_for("the reloaded page", lambda: self.d.execute(
            "return typeof hostBridge == 'object' && document.readyState == 'complete'"))
        self.assertEqual(self.s.invoke("get_version"), {"resolved": "2.1.300"})


    def test_a_window_closed_while_its_task_emits_and_replies_harms_nothing(self):
        # The task goes on sending to the release-notes window after it has closed: what it
        # sends is dropped, and the program and its main window go on.
        main = self.d.window_handle()
        self.assertEqual(self.s.invoke("open_md"), {"resolved": None})
        self.d.wait_for("the release-notes window", lambda: len(self.d.window_handles()) == 2)
        self.s.window_for(lambda url: url == ORIGIN + "/readme.html")
        self.d.wait_for("the release notes", lambda: self.d.execute(
            "return document.getElementById('container').innerHTML"))
        self.d.execute("""
hostBridge.appWindow.listen('probe', () => {});
hostBridge.invoke('probe_emit', {count: 200000});
""")
        self.d.close_window()
        self.d.wait_for("the window to close", lambda: len(self.d.window_handles()) == 1)
        self.d.switch_to(main)
        self.assertIn("probe_emit", self.s.invoke("probe_seen")["resolved"])
        self.assertEqual(self.s.invoke("probe_emit", {"count": 3}), {"resolved": 3})
        # The label is free again.
        self.assertEqual(self.s.invoke("open_md"), {"resolved": None})
        self.d.wait_for("the release-notes window again", lambda: len(self.d.window_handles()) == 2)


class Windows(unittest.TestCase):
    """The release-notes window and the job-log window, each opened from the main window."""

    def test_release_notes_open_once_per_label(self):
        s = Session(self, binary())
        d = s.driver
        main = d.window_handle()
        self.assertEqual(s.invoke("open_md"), {"resolved": None})
        d.wait_for("the release-notes window", lambda: len(d.window_handles()) == 2)
        self.assertEqual(s.invoke("open_md"),
                         {"rejected": "a window labelled readme is open already"})
        self.assertEqual(len(d.window_handles()), 2)

        readme = s.window_for(lambda url: url == ORIGIN + "/readme.html")
        self.assertIsNotNone(readme)
        d.wait_for("the converted release notes", lambda: d.execute(
            "return document.getElementById('container').innerHTML"))
        notes = d.execute("""
const c = document.getElementById('container');
return {h1: c.querySelector('h1').textContent, id: c.querySelector('h1').id,
        items: [...c.querySelectorAll('ul > li')].map(li => li.textContent),
        link: c.querySelector('a').getAttribute('href'), size: [innerWidth, innerHeight]};
""")
        self.assertEqual(notes["h1"], "Release notes")
        self.assertTrue(notes["id"])
        self.assertEqual(notes["items"], ["faster installs", "a new log"])
        self.assertEqual(notes["link"], "https://example.com/kormal")
        self.assertEqual(notes["size"], [1024, 800])
        self.assertIn(("Release Notes", 1024, 800), x_windows())
        screenshot(d, "release-notes-window.png")

        # Closing it frees the label: the next press opens it again.
        d.close_window()
        d.wait_for("the window to close", lambda: len(d.window_handles()) == 1)
        d.switch_to(main)
        self.assertEqual(s.invoke("open_md"), {"resolved": None})
        d.wait_for("the release-notes window again", lambda: len(d.window_handles()) == 2)

    def test_job_log_window_shows_the_newest_pdf(self):
        s = Session(self, binary())
        d = s.driver
        # No job log yet: nothing opens.
        self.assertEqual(s.invoke("open_file"), {"resolved": None})
        self.assertEqual(len(d.window_handles()), 1)

        now = int(time.time())
        for name, text, mtime in [("joblog-b.pdf", "Older job log", now - 3600),
                                  ("joblog-a.pdf", "Newer job log", now)]:
            path = os.path.join(s.install.log, name)
            with open(path, "wb") as file:
                file.write(make_pdf(text))
            os.utime(path, (mtime, mtime))
        self.assertEqual(s.invoke("open_file"), {"resolved": None})
        d.wait_for("the job-log window", lambda: len(d.window_handles()) == 2)
        self.assertEqual(s.invoke("open_file"),
                         {"rejected": "a window labelled label is open already"})

        self.assertIsNotNone(s.window_for(lambda url: url.startswith("file:")))
        self.assertEqual(d.url(), "file://" + s.install.log + "/joblog-a.pdf")
        self.assertIn(("joblog-a.pdf", 1024, 800), x_windows())
        # The PDF's page is no page of ours: it has no bridge.
        self.assertEqual(d.execute("return typeof hostBridge"), "undefined")


class Lifecycle(unittest.TestCase):
    """How the process ends."""

    def exit_status(self, session, exit_file):
        session.driver.wait_for("the program to end", lambda: os.path.exists(exit_file))
        with open(exit_file) as file:
            return int(file.read())

    def test_last_window_closing_ends_the_process_with_status_0(self):
        exit_file = os.path.join(os.environ.get("KORMAL_UI_WORK", "/tmp"), "exit-last-window")
        if os.path.exists(exit_file):
            os.remove(exit_file)
        s = Session(self, binary(), exit_file=exit_file)
        d = s.driver
        main = d.window_handle()
        self.assertEqual(s.invoke("open_md"), {"resolved": None})
        d.wait_for("the release-notes window", lambda: len(d.window_handles()) == 2)
        # Closing "main" leaves the process running while the release notes are open.
        d.switch_to(main)
        d.close_window()
        d.wait_for("the main window to close", lambda: len(d.window_handles()) == 1)
        self.assertFalse(os.path.exists(exit_file))
        self.assertNotIn(MAIN_TITLE, [title for title, _, _ in x_windows()])
        d.switch_to(d.window_handles()[0])
        self.assertEqual(d.url(), ORIGIN + "/readme.html")
        try:
            d.close_window()
        except WebDriverError:
            pass  # the driver may notice that the program has gone before it answers
        self.assertEqual(self.exit_status(s, exit_file), 0)

    def test_the_process_ends_with_status_0_while_a_task_still_sends(self):
        # A running task is cut off where it stands, whichever way the process ends.
        endings = {
            "last window closed": lambda d: d.close_window(),
            "close command": lambda d: d.execute("hostBridge.invoke('close')"),
        }
        for ending, end in endings.items():
            with self.subTest(ending=ending):
                exit_file = os.path.join(os.environ.get("KORMAL_UI_WORK", "/tmp"),
                                         "exit-task-running")
                if os.path.exists(exit_file):
                    os.remove(exit_file)
                s = Session(self, os.environ["KORMAL_PROBE"], exit_file=exit_file)
                s.driver.execute("hostBridge.invoke('probe_emit', {count: 3000000})")
                try:
                    end(s.driver)
                except WebDriverError:
                    pass  # the driver may notice that the program has gone before it answers
                self.assertEqual(self.exit_status(s, exit_file), 0)

    def test_close_command_ends_the_process_with_status_0(self):
        exit_file = os.path.join(os.environ.get("KORMAL_UI_WORK", "/tmp"), "exit-close")
        if os.path.exists(exit_file):
            os.remove(exit_file)
        s = Session(self, binary(), exit_file=exit_file)
        try:
            s.driver.execute("hostBridge.invoke('close')")
        except WebDriverError:
            pass  # the program may end before the driver has its answer
        self.assertEqual(self.exit_status(s, exit_file), 0)

    def test_without_a_display_start_up_fails_with_a_message(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        run = subprocess.run([binary()], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr, "error while running the Kormal application: "
                                     "cannot open the display (DISPLAY is not set)\n")


if __name__ == "__main__":
    unittest.main()
