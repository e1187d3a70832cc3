"""The wizard in the real program, driven through WebKitWebDriver as a user drives it.

CTest runs these tests in a network namespace of their own with only loopback up (see
CMakeLists.txt): the log-in always goes to port 22, where the simulated IBM i host of tests/host
listens on 127.0.0.1. Screenshots of every page go to KORMAL_SCREENSHOTS for review.
"""

import json
import os
import re
import select
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_ui import HERE, ORIGIN, Session, read_text, screenshot  # noqa: E402

HOST_TOOLS = os.path.join(HERE, "..", "host")
SYSTEM_PYTHON = "/usr/bin/python3"  # Debian's, with python3-gi; the host's tools use it too
VERSION = "2.1.214"
CONTROL = "\ue009"
SHIFT = "\ue008"

# The one-word states of the page, as the tests read them.
STATE = """
const q = (s) => document.querySelector(s);
const text = (s) => (q(s) ? q(s).textContent : null);
const button = (id) => {
  const b = document.getElementById(id);
  return b ? {label: b.textContent, disabled: b.disabled, hidden: b.hidden} : null;
};
const library = document.getElementsByName('ravelint_libl')[0];
return {step: text('.steps'), header: text('.header'), version: text('#version-label'),
        back: button('button-prev'), next: button('button-next'), error: text('#page-error'),
        library: library ? library.tagName : null};
"""

PAGES = {
    ("Step 1 of 7:", "Welcome to Kormal 2.0 installation"): 1,
    ("Step 2 of 7:", "License information"): 2,
    ("Step 3 of 7:", "IBM i login"): 3,
    ("Step 4 of 7:", "Setup"): 4,
    ("Step 5 of 7:", "Setup"): 5,
    ("Step 6 of 7:", "Installation"): 6,
    ("Step 7 of 7:", "Complete"): 7,
    ("Step 6 of 7:", "Manuel installation steps"): 10,
}


def page_number(state):
    n = PAGES.get((state["step"], state["header"]))
    if n == 4 and state["library"] == "INPUT":
        return 8
    if n == 5 and state["next"] and state["next"]["label"] == "VIEW COMMANDS":
        return 9
    return n


def make_package(version, filler=0):
    def write(folder):
        subprocess.run([SYSTEM_PYTHON, os.path.join(HOST_TOOLS, "make_package.py"),
                        os.path.join(folder, f"kormal-{version}.savf"), "--version", version,
                        "--filler", str(filler)], check=True, capture_output=True)
    return write


class Host:
    """The simulated IBM i host on 127.0.0.1:22, stopped when the test ends."""

    def __init__(self, test, catalogue=None):
        self.state = tempfile.mkdtemp(prefix="kormal-ui-host-", dir="/var/tmp")
        command = [SYSTEM_PYTHON, os.path.join(HOST_TOOLS, "simhost.py"), "start",
                   "--state", self.state, "--port", "22", "--owner", str(os.getpid())]
        if catalogue is not None:
            handle, path = tempfile.mkstemp(prefix="kormal-ui-catalogue-", suffix=".json",
                                            dir="/var/tmp")
            with os.fdopen(handle, "w") as file:
                json.dump(catalogue, file)
            test.addCleanup(os.remove, path)
            command += ["--catalogue", path]
        started = subprocess.run(command, capture_output=True, text=True)
        if started.returncode != 0:
            self.control("stop")
            raise AssertionError("the simulated host did not start: " + started.stderr)
        test.addCleanup(self.control, "stop")
        info = json.loads(started.stdout)
        self.user, self.password = info["user"], info["password"]

    def control(self, command):
        subprocess.run([SYSTEM_PYTHON, os.path.join(HOST_TOOLS, "simhost.py"), command,
                        "--state", self.state], check=True, capture_output=True)

    def set_knobs(self, knobs):
        path = os.path.join(self.state, "knobs.json")
        with open(path + ".tmp", "w") as file:
            json.dump(knobs, file)
        os.chmod(path + ".tmp", 0o644)
        os.replace(path + ".tmp", path)

    def system_calls(self):
        """The argument lists of every `system` call the host has seen."""
        path = os.path.join(self.state, "log", "system.jsonl")
        if not os.path.exists(path):
            return []
        return [json.loads(line)["argv"] for line in read_text(path).splitlines() if line]

    def hide_library(self, name):
        """Takes a library out of the host's catalogue."""
        library = os.path.join(self.state, "qsys", name + ".LIB")
        os.rename(library, library + ".hidden")


class SilentHost:
    """An address whose port 22 never answers: its listener's queue is full, so the kernel drops
    every further connection request."""

    ADDRESS = "127.0.0.3"

    def __init__(self, test):
        self.listener = socket.socket()
        self.listener.bind((self.ADDRESS, 22))
        self.listener.listen(0)
        self.fill = []
        test.addCleanup(self.close)
        while True:
            probe = socket.socket()
            probe.settimeout(0.5)
            try:
                probe.connect((self.ADDRESS, 22))
            except socket.timeout:
                probe.close()
                return
            self.fill.append(probe)

    def close(self):
        for sock in self.fill + [self.listener]:
            sock.close()


class Wizard(Session):
    """A driver session on a fresh installation whose package is version 2.1.214, started until
    page 1 is shown. Web addresses and folders that the program hands to the system are written
    to `opened` instead of being opened."""

    def __init__(self, test, binary=None, args=(), exit_file=None, package_filler=0,
                 prepared=None, version=VERSION, config="config"):
        """`prepared`: a folder that holds the installation already (see Session); the
        program then opens addresses and folders with the system's own programs. `version`:
        the package's version, `config`: see Session."""
        super().__init__(test, binary or os.environ.get("KORMAL_BINARY"), exit_file=exit_file,
                         package=make_package(version, package_filler), args=args,
                         prepared=prepared, config=config)
        self.d = self.driver
        self.test = test
        self.opened = os.path.join(self.install.root, "opened")
        if not prepared:
            self.install_recorder()
        self.wait_page(1)

    def install_recorder(self):
        recorder = os.path.join(self.install.root, "record-open.sh")
        with open(recorder, "w") as file:
            file.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{self.opened}'\n")
        os.chmod(recorder, 0o755)
        applications = os.path.join(self.install.root, "data", "applications")
        os.makedirs(applications)
        kinds = ["inode/directory", "x-scheme-handler/http", "x-scheme-handler/https"]
        with open(os.path.join(applications, "kormal-test-recorder.desktop"), "w") as file:
            file.write("[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
                       f"Exec={recorder} %u\nMimeType={';'.join(kinds)};\n")
        os.makedirs(self.config, exist_ok=True)
        with open(os.path.join(self.config, "mimeapps.list"), "w") as file:
            file.write("[Default Applications]\n" +
                       "".join(f"{kind}=kormal-test-recorder.desktop\n" for kind in kinds))

    def opened_targets(self):
        return read_text(self.opened).splitlines() if os.path.exists(self.opened) else []

    # Reading the page.
    def state(self):
        return self.d.execute(STATE)

    def wait_page(self, n, timeout=30):
        return self.d.wait_for(f"page {n}", lambda: (lambda s: page_number(s) == n and s)(
            self.state()), timeout)

    def wait_until(self, what, script, *args, timeout=30):
        """Waits until `script` (a JavaScript expression) is true in the page."""
        return self.d.wait_for(what, lambda: self.d.execute("return " + script, *args), timeout)

    def values(self, *names):
        return self.d.execute(
            "return arguments[0].map(n => document.getElementsByName(n)[0].value)", list(names))

    def attribute(self, css, name):
        return self.d.execute("const e = document.querySelector(arguments[0]);"
                              "return e ? e.getAttribute(arguments[1]) : undefined", css, name)

    def shown(self, *ids):
        """Which rows and blocks are shown: the script hides them with the class `hidden`."""
        return self.d.execute("return arguments[0].map(id => "
                              "!document.getElementById(id).classList.contains('hidden'))",
                              list(ids))

    def ticked(self, *names):
        return self.d.execute("return arguments[0].map(n => {"
                              "const b = document.getElementById(n) ||"
                              " document.getElementsByName(n)[0];"
                              "return [b.checked, b.disabled]; })", list(names))

    def options(self, name):
        return self.d.execute("""
const s = document.getElementsByName(arguments[0])[0];
return {options: [...s.options].map(o => [o.value, o.textContent, o.hidden]),
        value: s.value, selectedIndex: s.selectedIndex, disabled: s.disabled,
        markup: s.querySelectorAll('option *').length};""", name)

    # Acting as a user.
    def fill(self, name, text):
        """Replaces the field's text as a user would: select all, delete, type."""
        css = f'[name="{name}"]'
        self.d.click(css)
        keys = [(CONTROL, "a"), ("\ue003",)]
        self.d.actions({"type": "key", "id": "keyboard", "actions": [
            {"type": kind, "value": key} for combination in keys
            for kind, key in [("keyDown", k) for k in combination] +
            [("keyUp", k) for k in reversed(combination)]]})
        if text:
            self.d.send_keys(css, text)

    def click(self, css):
        self.d.click(css)

    def choose(self, name, value):
        """Picks an option as a user does: the selection takes the focus when it is opened (the
        web view compares a pick with the choice it had then), and the option is clicked."""
        self.d.execute("document.getElementsByName(arguments[0])[0].focus()", name)
        self.d.click(f'select[name="{name}"] option[value="{value}"]')

    def to_confirmation(self, host, create_server=False):
        """From page 1 through the log-in to page 5, with the server TESSIVANE chosen."""
        for page, action in [(1, "#button-next"), (2, "#licenceAgree"), (2, "#button-next")]:
            self.wait_page(page)
            self.click(action)
        self.wait_page(3)
        self.log_in(host)
        self.wait_page(4)
        self.settle()
        self.choose("tessivane_server_id", "TESSIVANE")
        if create_server:
            self.click('[name="kormal_create_server"]')
        self.click("#button-next")
        self.wait_page(5)

    def log_in(self, host, address="127.0.0.1", password=None):
        """Fills in page 3 and presses CONNECT."""
        self.fill("host", address)
        self.fill("userid", host.user)
        self.fill("password", password or host.password)
        self.click("#button-next")

    def settle(self):
        """Every call the page has made by now has been answered, and the page has acted on the
        answers: the calls are served one after the other, and the page sends its second list
        call only once the first has been answered."""
        for _ in range(2):
            answer = self.invoke("get_version")
            if answer != {"resolved": VERSION}:
                raise AssertionError(f"get_version answered {answer}")
        self.d.execute("for (const line of document.querySelectorAll('.outcome')) line.remove();")

    def shot(self, name):
        screenshot(self.d, name)

    def painted(self, css):
        """Whether the window shows the element's own background colour inside its left edge,
        half-way down, as the web view paints it (a screenshot of the window)."""
        x, y, colour = self.d.execute("""
const e = document.querySelector(arguments[0]);
const r = e.getBoundingClientRect();
return [Math.round(r.left + 10), Math.round(r.top + r.height / 2),
        getComputedStyle(e).backgroundColor];""", css)
        self.d.execute_async("const done = arguments[0];"
                             "requestAnimationFrame(() => requestAnimationFrame(() => done()))")
        with tempfile.NamedTemporaryFile(suffix=".png") as file:
            self.d.screenshot(file.name)
            text = subprocess.run(["convert", file.name, "-crop", f"1x1+{x}+{y}", "-depth", "8",
                                   "txt:-"], capture_output=True, text=True, check=True).stdout
        shown = re.search(r"\((\d+),(\d+),(\d+)", text.splitlines()[1]).groups()
        return "rgb(" + ", ".join(shown) + ")" == colour


def read_line(process, timeout=30):
    """The next line that `process` writes, or "" when none comes in time."""
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    return process.stdout.readline().strip() if ready else ""


def top_level_windows():
    """The children of the display's root window: a menu is one more."""
    listing = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True,
                             check=True).stdout
    return [line.split()[0] for line in listing.splitlines() if line.strip().startswith("0x")]


def forward(state):
    return None if state["next"] is None else (state["next"]["disabled"], state["next"]["hidden"])


def check_confirmation_rows(test, w, create, embed, demo):
    rows = ["field_kormal_ifs", "field_kormal_libl", "field_kormal_update_tessivane",
            "field_kormal_create_server", "field_kormal_server_id", "field_kormal_server_port",
            "field_kormal_demo", "field_demo_pgm", "field_demo_data"]
    test.assertEqual(dict(zip(rows, w.shown(*rows))),
                     dict(zip(rows, [True, True, embed, create, create, create,
                                     demo, demo, demo])))
    test.assertEqual(w.d.execute("return document.activeElement.name"), "kormal_ifs")
    test.assertEqual([w.attribute(f'[name="{n}"]', "maxlength")
                      for n in ["kormal_ifs", "kormal_libl", "kormal_server_id"]],
                     [None, "10", "10"])
    test.assertEqual(w.attribute('[name="kormal_server_port"]', "type"), "number")
    test.assertEqual(w.d.execute("return [...document.querySelectorAll("
                                 "'#field_demo_pgm input, #field_demo_data input')]"
                                 ".map(i => [i.value, i.disabled])"),
                     [["CORPPGM", True], ["CORPDATA", True]])


def check_port_rule(test, w, page, back_to):
    """With the independent server ticked, typing port 0 leaves the forward button usable;
    showing the page again with that port disables it."""
    w.fill("kormal_server_port", "0")
    test.assertEqual(forward(w.state()), (False, False))
    w.click("#button-prev")
    w.wait_page(back_to)
    w.click("#button-next")
    w.wait_page(page)
    test.assertEqual(w.values("kormal_server_port"), ["0"])
    test.assertEqual(forward(w.state()), (True, False))
    w.fill("kormal_server_port", "8090")
    test.assertEqual(forward(w.state()), (False, False))


def check_instructions(test, w):
    d = w.d
    state = w.wait_page(10)
    test.assertEqual(state["back"], {"label": "BACK", "disabled": False, "hidden": False})
    w.wait_until("the instruction list", "document.querySelectorAll('#listbox ol li')"
                 ".length == 9")
    test.assertEqual(forward(w.wait_page(10)), (False, False))
    items = d.execute("return [...document.querySelectorAll('#listbox li')]"
                      ".map(li => li.textContent)")
    test.assertTrue(items[0].startswith("Logon with a profile"))
    test.assertIn("LIB(KORM214) VORLIB(RAVTEST) IFSPATH('/brenmoor/k2') TESSIVANE(TESSIVANE1)",
                  items[8])
    test.assertIn("NEWSVR(*NO)", items[8])
    # The link names the package file and asks the shell to open the folder "bin".
    test.assertEqual(d.execute("return document.querySelector('#listbox a').textContent"),
                     os.path.join(w.install.bin, f"kormal-{VERSION}.savf"))
    w.click("#listbox a")
    d.wait_for("the folder bin to be opened", lambda: w.install.bin in w.opened_targets())


class WizardPages(unittest.TestCase):
    """Pages 1, 2 and 3 and the manual path to the end, with no host: the program alone."""

    def test_walk_without_a_host(self):
        exit_file = os.path.join(os.environ.get("KORMAL_UI_WORK", "/tmp"), "exit-wizard-close")
        if os.path.exists(exit_file):
            os.remove(exit_file)
        w = Wizard(self, exit_file=exit_file)
        d = w.d

        # Page 1: the version from the package file, the texts, RELEASE NOTES and NEXT.
        state = w.state()
        self.assertEqual(state["version"], "Version: 2.1.214")
        self.assertIsNone(state["back"])
        self.assertEqual(state["next"], {"label": "NEXT", "disabled": False, "hidden": False})
        self.assertIsNone(state["error"])
        self.assertEqual(d.execute("return [...document.querySelectorAll('li')]"
                                   ".map(li => li.textContent)"),
                         ["Ravelint must be installed", "Tessivane must be installed",
                          "Use user profile with SPCAUT(*ALLOBJ *SECADM *JOBCTL)",
                          "SSH must be active: STRTCPSVR *SSHD (port 22)"])
        w.shot("wizard-01-home.png")
        # The page is painted whole, its footer with the buttons too: with the body laid out as
        # a grid, the web view left the footer unpainted when the page's fragment replaced the
        # body after the first paint.
        self.assertTrue(w.painted("#button-next"))
        main = d.window_handle()
        w.click("#button-readme")
        # (A window that has not yet loaded its page has no address yet.)
        d.wait_for("the release-notes window",
                   lambda: w.window_for(lambda url: url == ORIGIN + "/readme.html"))
        d.close_window()
        d.switch_to(main)

        self.check_the_window_stays_on_the_wizard(w)

        # Page 2: NEXT waits for the box; the label toggles it; the choice is kept.
        w.click("#button-next")
        state = w.wait_page(2)
        self.assertEqual((state["version"], forward(state)), ("Version: 2.1.214", (True, False)))
        link = d.execute("const a = document.querySelector('a');"
                         "return [a.getAttribute('href'), a.textContent, a.target]")
        self.assertTrue(link[0].startswith("https://"))
        self.assertEqual(link[1:], [link[0], "_blank"])
        self.assertEqual(d.execute("return document.activeElement.id"), "licenceAgree")
        w.click("label[for=licenceAgree]")
        self.assertEqual(forward(w.state()), (False, False))
        w.shot("wizard-02-agreement.png")
        # The licence link asks for a new window: the shell hands it to the system.
        w.click("a[target=_blank]")
        d.wait_for("the licence address to be opened", lambda: w.opened_targets() == [link[0]])
        self.assertEqual(len(d.window_handles()), 1)
        w.click("#button-prev")
        w.wait_page(1)
        w.click("#button-next")
        w.wait_page(2)
        self.assertEqual(w.ticked("licenceAgree"), [[True, False]])
        self.assertEqual(forward(w.state()), (False, False))

        # Page 3: CONNECT only with all three fields; none of them is limited in length.
        w.click("#button-next")
        state = w.wait_page(3)
        self.assertEqual((state["version"], forward(state)), ("Version: 2.1.214", (True, False)))
        self.assertEqual(d.execute("return document.activeElement.name"), "host")
        self.assertEqual(w.shown("verify-status-label", "verify-status", "verify-error-label",
                                 "verify-error", "verify-status-spinner"), [False] * 5)
        for name in ["host", "userid", "password"]:
            self.assertIsNone(w.attribute(f'[name="{name}"]', "maxlength"))
        self.assertEqual(w.attribute('[name="password"]', "type"), "password")
        for fields, enabled in [({"host": "ibm<i>i</i>.example"}, False),
                                ({"userid": "QSECOFR"}, False),
                                ({"password": "secret"}, True),
                                ({"userid": ""}, False),
                                ({"userid": "KORMADM"}, True),
                                ({"host": ""}, False),
                                ({"host": "ibm<i>i</i>.example"}, True)]:
            for name, text in fields.items():
                w.fill(name, text)
            with self.subTest(fields=fields, values=w.values("host", "userid", "password")):
                self.assertEqual(forward(w.state()), (not enabled, False))
        # Focus styling: the focused field (the one typed into last) carries the focus class and
        # loses it with the focus.
        focus = lambda name: [w.attribute(f'[name="{name}"]', "class"),  # noqa: E731
                              w.attribute(f'[name="{name}"]', "oldName")]
        self.assertEqual(focus("host"), ["field-input field-input-focused", "field-input"])
        d.execute("document.getElementsByName('userid')[0].focus()")
        self.assertEqual(focus("host"), ["field-input", None])
        self.assertEqual(focus("userid"), ["field-input field-input-focused", "field-input"])
        w.shot("wizard-03-host.png")

        # Page 8, the manual path: the library and server typed in.
        w.click("#button-manuel")
        state = w.wait_page(8)
        self.assertEqual((state["version"], forward(state)), ("Version: 2.1.214", (True, False)))
        self.assertEqual(w.values("ravelint_libl", "tessivane_server_id"), ["RAVELINT", ""])
        for name in ["ravelint_libl", "tessivane_server_id"]:
            self.assertEqual(w.attribute(f'[name="{name}"]', "maxlength"), "10")
        self.assertEqual(w.ticked("kormal_install", "kormal_update_tessivane",
                                  "kormal_create_server", "kormal_install_demo"),
                         [[True, True], [True, True], [False, False], [False, False]])
        w.fill("tessivane_server_id", "TESSIVANE12")
        self.assertEqual(w.values("tessivane_server_id"), ["TESSIVANE1"])
        self.assertEqual(forward(w.state()), (False, False))
        w.fill("ravelint_libl", "")
        self.assertEqual(forward(w.state()), (True, False))
        w.fill("ravelint_libl", "RAVTEST")
        self.assertEqual(forward(w.state()), (False, False))
        w.click('[name="kormal_create_server"]')
        w.click('[name="kormal_install_demo"]')
        w.shot("wizard-08-manual-choices.png")

        # Page 9: the defaults from the version, the rows of the choices, the port rule.
        w.click("#button-next")
        state = w.wait_page(9)
        self.assertEqual((state["version"], forward(state), state["back"]["label"]),
                         ("Version: 2.1.214", (False, False), "BACK"))
        self.assertEqual(w.values("kormal_ifs", "kormal_libl", "kormal_server_id",
                                  "kormal_server_port"),
                         ["/brenmoor/korm214", "KORM214", "KORM214", "5250"])
        check_confirmation_rows(self, w, create=True, embed=True, demo=True)
        w.shot("wizard-09-manual-confirmation.png")
        check_port_rule(self, w, 9, back_to=8)
        w.fill("kormal_server_id", "")
        self.assertEqual(forward(w.state()), (True, False))
        w.fill("kormal_server_id", "KORM214")
        self.assertEqual(forward(w.state()), (False, False))
        w.click("#button-prev")
        w.wait_page(8)
        w.click('[name="kormal_create_server"]')
        w.click('[name="kormal_install_demo"]')
        w.click("#button-next")
        w.wait_page(9)
        check_confirmation_rows(self, w, create=False, embed=True, demo=False)
        w.fill("kormal_ifs", "")
        self.assertEqual(forward(w.state()), (True, False))
        w.fill("kormal_ifs", "/brenmoor/k2")
        self.assertEqual(forward(w.state()), (False, False))

        # Page 10: the instruction list.
        w.click("#button-next")
        state = w.wait_page(10)
        self.assertEqual((state["step"], state["version"]), ("Step 6 of 7:", "Version: 2.1.214"))
        check_instructions(self, w)
        w.shot("wizard-10-manual-installation.png")

        # Page 7 after the manual path: no port was ever fetched; the links are text.
        w.click("#button-next")
        state = w.wait_page(7)
        self.assertEqual((forward(state), state["back"]["hidden"]), ((False, False), True))
        self.assertEqual(w.shown("kormal_server", "tessivane_server"), [False, True])
        link = d.execute("""const a = document.getElementById('tessivane_server_link');
return [a.getAttribute('href'), a.textContent, a.children.length, a.target]""")
        self.assertEqual(link, ["http://ibm<i>i</i>.example:", "http://ibm<i>i</i>.example:", 0,
                                "_blank"])
        w.shot("wizard-07-complete-manual.png")
        # CLOSE ends the program.
        try:
            w.click("#button-next")
        except Exception:
            pass  # the driver may notice that the program has gone before it answers
        d.wait_for("the program to end", lambda: os.path.exists(exit_file))
        self.assertEqual(read_text(exit_file).strip(), "0")

    def check_the_window_stays_on_the_wizard(self, w):
        d = w.d
        d.execute("""
window.kept = 'still here';
window.seen = {};
for (const kind of ['keydown', 'contextmenu', 'dragover', 'drop', 'click'])
  window.addEventListener(kind, (e) => {
    (window.seen[kind] = window.seen[kind] || []).push(
      [e.key || e.type, e.defaultPrevented, e.target.id]);
  });
""")
        # F5, Ctrl+F5 and Ctrl+R reload nothing; Ctrl with the upper-case R is not caught.
        keys = [("\ue035",), (CONTROL, "\ue035"), (CONTROL, "r"), (CONTROL, SHIFT, "R")]
        for combination in keys:
            d.actions({"type": "key", "id": "keyboard", "actions":
                       [{"type": "keyDown", "value": k} for k in combination] +
                       [{"type": "keyUp", "value": k} for k in reversed(combination)]})
        pressed = [entry[:2] for entry in d.execute("return window.seen.keydown")
                   if entry[0] not in ("Control", "Shift")]
        self.assertEqual(pressed, [["F5", True], ["F5", True], ["r", True], ["R", False]])
        # The right mouse button opens no menu: no window appears, though the page saw the click.
        windows = top_level_windows()
        subprocess.run(["xdotool", "mousemove", "500", "300", "click", "3"], check=True)
        d.wait_for("the right click to reach the page",
                   lambda: d.execute("return (window.seen.contextmenu || []).length") > 0)
        self.assertEqual(d.execute("return window.seen.contextmenu.map(e => e.slice(0, 2))"),
                         [["contextmenu", True]])
        # A menu would have been asked for before this later answer from the same page.
        self.assertEqual(w.invoke("get_version"), {"resolved": VERSION})
        self.assertEqual(set(top_level_windows()) - set(windows), set())
        # A file dropped on the window, first from a script, then by a real drag from another
        # program, loads nothing.
        self.assertEqual(d.execute("""
const data = new DataTransfer();
data.items.add(new File(['<p>dropped</p>'], 'dropped.html', {type: 'text/html'}));
const target = document.querySelector('.header');
return ['dragover', 'drop'].map(kind => target.dispatchEvent(
  new DragEvent(kind, {dataTransfer: data, bubbles: true, cancelable: true})));"""),
                         [False, False])
        # The shell takes a real drag itself and tells the page by events, which the wizard
        # does not listen to; the page never sees the drag.
        d.execute("""
window.drops = [];
for (const kind of ['file-drop-hover', 'file-drop', 'file-drop-cancelled'])
  hostBridge.event.listen(kind, (e) => window.drops.push([kind, e.payload]));
window.seen.dragover = []; window.seen.drop = [];""")
        dropped = os.path.join(w.install.root, "dropped.html")
        with open(dropped, "w") as file:
            file.write("<!DOCTYPE html><title>dropped</title><p>dropped</p>")
        source = subprocess.Popen([SYSTEM_PYTHON, os.path.join(HERE, "drag_source.py"), dropped],
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(source.stdout.close)
        self.addCleanup(source.wait)
        self.addCleanup(source.kill)
        self.assertEqual(read_line(source), "ready")
        # Pressed on the source and moved onto the page in steps, as a hand would, and let go
        # once the shell has seen the file over the page.
        x, y = 1170, 80  # the middle of the source window
        moves = [["mousemove", str(x - step), str(y + step // 2), "sleep", "0.02"]
                 for step in range(0, 680, 40)]
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"] +
                       [word for move in moves for word in move], check=True)
        d.wait_for("the file to be dragged over the page",
                   lambda: d.execute("return window.drops.length") > 0)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)
        self.assertEqual(read_line(source), "dragged")
        d.wait_for("the drop to reach the page",
                   lambda: d.execute("return window.drops.length") > 1)
        self.assertEqual(d.execute("return [window.drops, window.seen.dragover.length,"
                                   " window.seen.drop.length]"),
                         [[["file-drop-hover", [dropped]], ["file-drop", [dropped]]], 0, 0])
        # A link that names no window loads nothing into this one.
        d.execute("""
const a = document.createElement('a');
a.id = 'away'; a.textContent = 'away'; a.href = '/readme.html';
document.querySelector('.content').append(a);""")
        w.click("#away")
        self.assertEqual(d.execute("return window.seen.click.filter(c => c[2] == 'away')"
                                   ".map(c => c[1])"), [True])
        # Whatever happened would have happened by the next answer from the program.
        self.assertEqual(w.invoke("get_version"), {"resolved": VERSION})
        self.assertEqual(d.execute("return [window.kept, document.querySelector('.header')"
                                   ".textContent, location.href]"),
                         ["still here", "Welcome to Kormal 2.0 installation",
                          ORIGIN + "/kormal/www/index.html"])
        d.execute("document.getElementById('away').remove();"
                  "for (const line of document.querySelectorAll('.outcome')) line.remove();")


MARKED = "<b>MARK</b>"
LOGGED_IN = {"update": False, "error": False, "replace": False, "message": "", "prevmessage": ""}


def catalogue(extra_rows=()):
    """The host's default catalogue, with `extra_rows` added to the library RAVTEST."""
    with open(os.path.join(HOST_TOOLS, "catalogue.json")) as file:
        result = json.load(file)
    result["RAVTEST"]["svr00"].extend(extra_rows)
    return result


class WizardLogIn(unittest.TestCase):
    """Pages 3, 4 and 5 against the simulated host."""

    def verify_outcome(self, w):
        """Waits for the answer to CONNECT; gives the status and the message shown."""
        w.wait_until("the answer to CONNECT",
                     "document.getElementById('verify-status').textContent != "
                     "'Verifying connection'", timeout=60)
        return w.d.execute("return ['verify-status', 'verify-error']"
                           ".map(id => document.getElementById(id).textContent)")

    def test_log_in_and_choices(self):
        host = Host(self, catalogue([{"SVNAME": MARKED, "SVAPLB": "MARKAPP", "SVPATH": "/mark",
                                      "SVWCFG": "/mark/conf/webconfig.xml", "SVPORT": 7070}]))
        SilentHost(self)
        w = Wizard(self)
        d = w.d
        w.click("#button-next")
        w.wait_page(2)
        w.click("#licenceAgree")
        w.click("#button-next")
        w.wait_page(3)

        # A wrong password: "Error" and the host's message; CONNECT and BACK usable again.
        w.log_in(host, password="wrong")
        self.assertEqual(self.verify_outcome(w),
                         ["Error", "[Session(-18)] Authentication failed (username/password)"])
        state = w.state()
        self.assertEqual((forward(state), state["back"]["disabled"]), ((False, False), False))
        self.assertEqual(w.shown("verify-status-label", "verify-status", "verify-error-label",
                                 "verify-error", "verify-status-spinner"),
                         [True, True, True, True, False])
        self.assertEqual(w.attribute("#verify-error", "class"), "field-label error")
        w.shot("wizard-03-host-error.png")

        # Nothing listens on that address.
        w.log_in(host, address="127.0.0.2")
        self.assertEqual(self.verify_outcome(w),
                         ["Error", "Connection refused (os error 111)"])

        # An address that never answers: the page waits, MANUAL INSTALL stays usable, and the
        # error comes within the connection's bound of ten seconds.
        w.log_in(host, address=SilentHost.ADDRESS)
        started = time.monotonic()
        state = w.state()
        self.assertEqual(d.execute("return document.getElementById('verify-status').textContent"),
                         "Verifying connection")
        self.assertEqual((state["next"]["disabled"], state["back"]["disabled"],
                          d.execute("return document.getElementById('button-manuel').disabled")),
                         (True, True, False))
        self.assertEqual(w.shown("verify-status-label", "verify-status", "verify-error-label",
                                 "verify-error", "verify-status-spinner"),
                         [True, True, False, False, True])
        w.shot("wizard-03-host-verifying.png")
        self.assertEqual(self.verify_outcome(w),
                         ["Error", "Connection timed out (os error 110)"])
        self.assertLess(time.monotonic() - started, 30)

        # The log-in: page 4 with the host's libraries, the default library chosen.
        w.log_in(host)
        w.wait_page(4)
        w.settle()
        library = w.options("ravelint_libl")
        self.assertEqual(library, {
            "options": [["", "", True], ["RAVELINT", "RAVELINT", False],
                        ["RAVTEST", "RAVTEST", False]],
            "value": "RAVELINT", "selectedIndex": 1, "disabled": False, "markup": 0})
        self.assertEqual(d.execute("return document.activeElement.name"), "ravelint_libl")
        self.assertEqual(w.options("tessivane_server_id"), {
            "options": [["", "", True], ["TESSDEMO", "TESSDEMO", False],
                        ["TESSIVANE", "TESSIVANE", False]],
            "value": "", "selectedIndex": 0, "disabled": False, "markup": 0})
        self.assertEqual(w.ticked("kormal_install", "kormal_update_tessivane",
                                  "kormal_create_server", "kormal_install_demo"),
                         [[True, True], [True, False], [False, False], [False, False]])
        self.assertEqual((forward(w.state()), w.shown("trigger-clear")), ((True, False), [False]))
        w.shot("wizard-04-choices.png")

        # A server enables NEXT and shows the clear trigger, which empties the choice again.
        w.choose("tessivane_server_id", "TESSIVANE")
        self.assertEqual((forward(w.state()), w.shown("trigger-clear")), ((False, False), [True]))
        w.shot("wizard-04-choices-server.png")
        w.click("#trigger-clear")
        server = w.options("tessivane_server_id")
        self.assertEqual((server["value"], server["selectedIndex"]), ("", -1))
        self.assertEqual((forward(w.state()), w.shown("trigger-clear")), ((True, False), [False]))
        # Without the embedding the server choice is emptied and disabled, and a library is
        # enough; with it again the choice is open and needed.
        w.choose("tessivane_server_id", "TESSDEMO")
        w.click('[name="kormal_update_tessivane"]')
        server = w.options("tessivane_server_id")
        self.assertEqual((server["value"], server["disabled"]), ("", True))
        self.assertEqual((forward(w.state()), w.shown("trigger-clear")), ((False, False), [False]))
        w.click('[name="kormal_update_tessivane"]')
        self.assertEqual(w.options("tessivane_server_id")["disabled"], False)
        self.assertEqual(forward(w.state()), (True, False))

        # Another library brings its own servers; their names are text, never markup.
        w.choose("ravelint_libl", "RAVTEST")
        w.settle()
        self.assertEqual(w.options("tessivane_server_id"), {
            "options": [["", "", True], [MARKED, MARKED, False], ["TESTSRV", "TESTSRV", False]],
            "value": "", "selectedIndex": 0, "disabled": False, "markup": 0})
        self.assertEqual(forward(w.state()), (True, False))
        # A name that the program refuses: the refusal is shown on the page, as text.
        w.choose("tessivane_server_id", MARKED)
        w.click("#button-next")
        w.settle()
        state = w.wait_page(4)
        self.assertTrue(state["error"].startswith(f'Invalid serverid: "{MARKED}"'), state["error"])
        self.assertEqual(d.execute("return document.getElementById('page-error').children.length"),
                         0)
        self.assertEqual((forward(state), state["back"]["disabled"]), ((False, False), False))
        w.shot("wizard-04-choices-refused.png")

        # The host goes away: the next list call is rejected, and the page says so.
        host.control("kill-sessions")
        w.choose("ravelint_libl", "RAVELINT")
        w.settle()
        state = w.state()
        self.assertTrue(state["error"], "no error line")
        self.assertEqual(w.options("tessivane_server_id")["options"], [])
        self.assertEqual(state["back"]["disabled"], False)
        w.click("#button-prev")
        w.wait_page(3)
        w.click("#button-next")
        w.wait_page(4)
        w.settle()
        self.assertIsNone(w.state()["error"])

        # The stored choice comes back; NEXT asks for the server's port and goes on.
        w.choose("ravelint_libl", "RAVTEST")
        w.settle()
        w.choose("tessivane_server_id", "TESTSRV")
        w.click("#button-next")
        state = w.wait_page(5)
        self.assertEqual((state["version"], forward(state), state["next"]["label"]),
                         ("Version: 2.1.214", (False, False), "INSTALL"))
        self.assertEqual(w.values("kormal_ifs", "kormal_libl", "kormal_server_id",
                                  "kormal_server_port"),
                         ["/brenmoor/korm214", "KORM214", "KORM214", "5250"])
        check_confirmation_rows(self, w, create=False, embed=True, demo=False)
        w.shot("wizard-05-confirmation.png")
        w.click("#button-prev")
        w.wait_page(4)
        w.settle()
        self.assertEqual([w.options(n)["value"] for n in ("ravelint_libl", "tessivane_server_id")],
                         ["RAVTEST", "TESTSRV"])
        self.assertEqual((forward(w.state()), w.shown("trigger-clear")), ((False, False), [True]))
        w.click('[name="kormal_create_server"]')
        w.click('[name="kormal_install_demo"]')
        w.click("#button-next")
        w.wait_page(5)
        check_confirmation_rows(self, w, create=True, embed=True, demo=True)
        check_port_rule(self, w, 5, back_to=4)

        # The stored library is no longer on the host: nothing is chosen, no server list is
        # asked for, and NEXT follows what was stored before the lists came. (The server
        # selection is left open, without options, by the check that follows the lists.)
        host.hide_library("RAVTEST")
        queries = len(host.system_calls())
        w.click("#button-prev")
        w.wait_page(4)
        w.settle()
        self.assertEqual(w.options("ravelint_libl")["value"], "")
        self.assertEqual(w.options("tessivane_server_id"),
                         {"options": [], "value": "", "selectedIndex": -1, "disabled": False,
                          "markup": 0})
        self.assertEqual(forward(w.state()), (False, False))
        self.assertEqual(len(host.system_calls()), queries + 1)  # the library list alone
        w.click("#button-next")
        w.wait_page(5)

        # A host that lists nothing: no library to choose, NEXT disabled; BACK leads on.
        host.hide_library("RAVELINT")
        w.click("#button-prev")
        w.wait_page(4)
        w.settle()
        self.assertEqual(w.options("ravelint_libl")["options"], [])
        self.assertEqual(w.options("tessivane_server_id")["options"], [])
        state = w.state()
        self.assertEqual((forward(state), state["back"]["disabled"], state["error"]),
                         ((True, False), False, None))
        w.shot("wizard-04-choices-empty.png")
        w.click("#button-prev")
        w.wait_page(3)


class WizardOutsideText(unittest.TestCase):
    """Text from outside the pages, set into them: a package named with markup gives the
    version label, and a configuration folder named with markup comes back in the message of a
    refused log-in on page 3. Both show as text, never as markup."""

    def test_version_and_log_in_message(self):
        host = Host(self)
        # (A file name cannot hold the "/" of a closing tag.)
        w = Wizard(self, version="2.1.<b>214", config="config" + MARKED)
        d = w.d
        label = "return document.getElementById('version-label').children.length"
        self.assertEqual(w.state()["version"], "Version: 2.1.<b>214")
        self.assertEqual(d.execute(label), 0)
        w.click("#button-next")
        w.wait_page(2)
        w.click("#licenceAgree")
        w.click("#button-next")
        w.wait_page(3)
        self.assertEqual(w.state()["version"], "Version: 2.1.<b>214")
        self.assertEqual(d.execute(label), 0)

        # The first log-in records the host's key; with new keys on the host the next is
        # refused, and the message names the known-hosts file in that folder.
        w.log_in(host)
        w.wait_page(4)
        w.click("#button-prev")
        w.wait_page(3)
        host.control("rekey")
        w.log_in(host)
        w.wait_until("the answer to CONNECT",
                     "document.getElementById('verify-status').textContent == 'Error'",
                     timeout=60)
        message = d.execute("const e = document.getElementById('verify-error');"
                            "return [e.textContent, e.children.length]")
        known_hosts = os.path.join(w.config, "kormal", "known_hosts")
        self.assertIn("The host key of 127.0.0.1 has changed", message[0])
        self.assertIn(known_hosts, message[0])
        self.assertEqual(message[1], 0)
        w.shot("wizard-03-host-key-changed.png")


# Records of pieces drawn from a seeded sequence, passed to the wizard as the install-status
# handler passes them; gives null, or the step at which the box differed from one pre that holds
# the log. The box lays a long log out in blocks of lines (plain div elements in the pre that
# change nothing on the screen): without them, its nodes are those of the pre.
LOG_STRESS = """
const [seed, steps, done] = arguments;
let state = seed;
const random = (n) => {
  state ^= state << 13;
  state ^= state >>> 17;
  state ^= state << 5;
  return (state >>> 0) % n;
};
const clean = ['text ', 'line\\n', '\\n', '\\n\\n', 'a &amp; b ', 'ü€✓ ', '<b>bold</b>',
  '<hr></hr>', '<span class="x">s</span>', '<table><tr><td>c</td></tr></table>', 'y'.repeat(6000) + '\\n',
  phaseBlock('Preparing'), phaseBlock('Installing')];
// Markup that a later record may close, and markup that stays open until the next run.
const open = ['&am', 'p;', '&', '#38;', 'AT&T', '<', 'b>', '<b>', '</b>', '<span class="error">',
  '</span>', '\\r', '\\r\\n', '<!-- c', ' -->', '<b><i>x</b>y</i>', '<p>para'];
const stuck = ['</pre>', '<textarea>', '<script>window.ran = 1</script>'];
// Whole markup cut in two records at any place.
const cut = ['<b>bold</b>', 'a &amp; b', 'x &notin; y', '&#38;&#x26;', 'line\\r\\nnext',
  '<!-- note -->', '<span class="x">s</span>', phaseDone('Installing')];
const piece = () => {
  const kind = random(1000);
  const from = kind < 1 ? stuck : kind < 10 ? open : clean;
  return from[random(from.length)];
};
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
const same = () => {
  const box = document.getElementById('listbox').cloneNode(true);
  for (const block of [...box.firstElementChild.children]) {
    if (block.localName === 'div' && block.attributes.length === 0)
      block.replaceWith(...block.childNodes);
  }
  const one = document.createElement('div');
  one.innerHTML = '<pre>' + wizzard.log + '</pre>';
  return box.innerHTML === one.innerHTML;
};
const caughtUp = async () => {
  for (;;) {
    await frame();
    const view = wizzard.logView;
    if (view.next === view.waiting.length) return;
  }
};
(async () => {
  // A phase that ends while its block still waits behind more than a frame takes.
  wizzard.log = '';
  for (let line = 0; line < 100; line++)
    wizzard.updatestatus({message: 'z'.repeat(4000) + '\\n', error: false});
  wizzard.updatestatus({message: phaseBlock('Preparing'), error: false});
  wizzard.finishPhase('Preparing');
  await caughtUp();
  if (!same()) return done(0);
  // A record that closes the pre: what follows it stands behind the pre.
  for (const message of ['x\\n', 'a</pre>b\\n', 'c\\n'])
    wizzard.updatestatus({message, error: false});
  await caughtUp();
  if (!same()) return done(0);
  for (let step = 1; step <= steps; step++) {
    const kind = random(200);
    if (kind < 2) wizzard.log = '';
    if (kind < 7) {
      wizzard.finishPhase(random(2) ? 'Preparing' : 'Installing');
    } else if (kind < 30) {
      const text = cut[random(cut.length)];
      const at = 1 + random(text.length - 1);
      wizzard.updatestatus({message: text.slice(0, at), error: false});
      wizzard.updatestatus({message: text.slice(at), error: false});
    } else {
      let message = piece();
      while (random(3) === 0) message += piece();
      wizzard.updatestatus({message, error: random(4) === 0, replace: kind < 9});
    }
    if (step % 200 === 0 || step === steps) {
      await caughtUp();
      if (!same() || window.ran) return done(step);
    }
  }
  done(null);
})();
"""


class WizardRefusals(unittest.TestCase):
    """Commands that reject or answer late, through the test program in front of the real
    commands: each rejection ends in a message and a usable way back."""

    def test_rejections_and_late_answers(self):
        w = Wizard(self, binary=os.environ["KORMAL_PROBE"],
                   args=["--reject=get_version", "--reject=install_manuel",
                         "--hold=verify_connection"])
        d = w.d
        release = lambda **how: w.invoke("probe_release", how)  # noqa: E731

        # Without a version the wizard still starts, and says why the version is missing.
        state = w.state()
        self.assertEqual((state["version"], state["error"]),
                         ("Version: ", "get_version refused by the probe"))
        self.assertEqual(w.attribute("#page-error", "class"), "field error")
        w.shot("wizard-01-home-refused.png")
        w.click("#button-next")
        w.wait_page(2)
        w.click("#licenceAgree")
        w.click("#button-next")
        w.wait_page(3)
        w.fill("host", "ibmi.example")
        w.fill("userid", "KORMADM")
        w.fill("password", "secret")

        # An answer to CONNECT that comes after the user has left page 3 shows no page: neither
        # on the page the user went to, nor on page 3 shown again meanwhile.
        for come_back in [False, True]:
            w.click("#button-next")
            self.assertEqual(w.shown("verify-status-spinner"), [True])
            w.click("#button-manuel")
            w.wait_page(8)
            if come_back:
                w.click("#button-prev")
                w.wait_page(3)
            self.assertEqual(release(value=LOGGED_IN), {"resolved": 1})
            state = w.state()
            self.assertEqual(page_number(state), 3 if come_back else 8)
            if come_back:
                self.assertEqual(forward(state), (False, False))
                self.assertEqual(w.shown("verify-status", "verify-status-spinner"),
                                 [False, False])
            else:
                w.click("#button-prev")
                w.wait_page(3)

        # A rejected CONNECT: "Error" and the rejection's text; no spinner; both buttons usable.
        w.click("#button-next")
        self.assertEqual(release(error="verify_connection refused by the probe"),
                         {"resolved": 1})
        self.assertEqual(d.execute("return ['verify-status', 'verify-error']"
                                   ".map(id => document.getElementById(id).textContent)"),
                         ["Error", "verify_connection refused by the probe"])
        self.assertEqual(w.shown("verify-error-label", "verify-error", "verify-status-spinner"),
                         [True, True, False])
        state = w.state()
        self.assertEqual((forward(state), state["back"]["disabled"]), ((False, False), False))

        # Logged in as far as the page knows, but not on the program's side: the library list
        # is rejected, and page 4 says so and keeps NEXT disabled; BACK leads back.
        w.click("#button-next")
        self.assertEqual(release(value=LOGGED_IN), {"resolved": 1})
        state = w.wait_page(4)
        w.wait_until("the error line", "document.getElementById('page-error')")
        state = w.state()
        self.assertEqual((state["error"], forward(state), state["back"]["disabled"]),
                         ("Not logged in to the host: log in first", (True, False), False))
        self.assertEqual(w.options("ravelint_libl")["options"], [])
        w.shot("wizard-04-choices-rejected.png")
        w.click("#button-prev")
        w.wait_page(3)

        # The manual path on the defaults of an empty version, to a rejected instruction list:
        # the page says so, NEXT stays disabled, and the run no longer listens.
        w.click("#button-manuel")
        w.wait_page(8)
        w.fill("tessivane_server_id", "TESSIVANE")
        w.click("#button-next")
        w.wait_page(9)
        self.assertEqual(w.values("kormal_ifs", "kormal_libl", "kormal_server_id"),
                         ["/brenmoor/korm", "KORM", "KORM"])
        w.click("#button-next")
        w.wait_page(10)
        w.wait_until("the error line", "document.getElementById('page-error')")
        state = w.state()
        self.assertEqual((state["error"], forward(state), state["back"]["disabled"]),
                         ("install_manuel refused by the probe", (True, False), False))
        w.shot("wizard-10-manual-installation-refused.png")
        heard = d.execute_async("""
const done = arguments[0];
let heard = 0;
hostBridge.appWindow.listen('install-status', () => heard++).then(async (unlisten) => {
  await hostBridge.appWindow.emit('install-status',
    {update: false, error: false, replace: false, message: 'late', prevmessage: ''});
  unlisten();
  done([heard, document.getElementById('listbox').innerHTML]);
});""")
        self.assertEqual(heard, [1, ""])

        # How one record changes the log, and the log box shows the log as HTML in a pre.
        for before, record, after in [
            (None, {"message": "first\n", "error": False}, "first\n"),
            ("a\n", {"message": "bad\n", "error": True, "replace": False},
             'a\n<span class="error">bad</span>\n'),
            ("a\n", {"message": "worse", "error": True}, 'a\n<span class="error">worse</span>'),
            # A replacing record takes the place of the last non-empty line, and every empty
            # line of the log goes; its error flag plays no part.
            ("x\n\nk - 0%\n\n", {"message": "k - 5%\n", "error": True, "replace": True},
             "x\nk - 5%\n"),
            ("", {"message": "only", "error": False, "replace": True}, "only"),
        ]:
            with self.subTest(before=before, record=record):
                got = d.execute("""
const [before, record] = arguments;
if (before === null) delete wizzard.log; else wizzard.log = before;
return wizzard.updatestatus(record).then(() => [wizzard.log,
  document.getElementById('listbox').innerHTML]);""", before, record)
                self.assertEqual(got[0], after)
                self.assertEqual(got[1], "<pre>" + after + "</pre>")
        # Thousands of records, phase ends and new runs, some of them markup that a record
        # alone leaves open, some while earlier records still wait for a frame: whenever the
        # page has caught up, the box shows what one pre that holds the log shows.
        for seed in [1, 2, 3]:
            with self.subTest(seed=seed):
                self.assertEqual(d.execute_async(LOG_STRESS, seed, 3000), None)
        w.click("#button-prev")
        w.wait_page(9)


# Every progress record, with the log box as it stood before the wizard took the record in (the
# test's listener is registered first, so it hears each record first).
TRACE = """
window.trace = [];
hostBridge.appWindow.listen('install-status', (event) => {
  const box = document.getElementById('listbox');
  const button = (id) => document.getElementById(id);
  window.trace.push({before: box ? box.innerText : null, message: event.payload.message,
                     replace: event.payload.replace,
                     status: document.getElementById('install-status').textContent,
                     buttons: [button('button-prev').disabled, button('button-next').disabled,
                               button('button-next').hidden]});
}).then((unlisten) => { window.untrace = unlisten; });
"""
UPLOAD_LINE = re.compile(r"^kormal-2\.1\.214\.savf - (\d+)%$", re.M)


class WizardInstallation(unittest.TestCase):
    """INSTALL on page 5 against the simulated host: a refused value, a failing installation and
    the second run that completes, up to page 7 and the job log."""

    def wait_for_run(self, w, ending):
        w.wait_until("the installation to end",
                     "document.getElementById('install-status').textContent == arguments[0]",
                     ending, timeout=120)
        w.d.execute("window.untrace()")
        return w.d.execute("""
const box = document.getElementById('listbox');
return {text: box.innerText, html: box.innerHTML, trace: window.trace,
        errors: [...box.querySelectorAll('span.error')].map(s => s.textContent),
        ticks: box.querySelectorAll('.tn-navigate_check.icon-tick').length,
        spinners: box.querySelectorAll('.spinner').length};""")

    def install(self, w):
        w.d.execute(TRACE)
        w.click("#button-next")
        w.wait_page(6)

    def test_refused_failed_and_complete(self):
        host = Host(self)
        w = Wizard(self, package_filler=2 << 20)
        d = w.d
        w.to_confirmation(host, create_server=True)

        # A value that the program refuses: the refusal in red in the log, and nothing reaches
        # the host.
        calls = host.system_calls()
        w.fill("kormal_libl", "9KORM")
        self.install(w)
        run = self.wait_for_run(w, "Error")
        # While the run goes on, BACK is disabled and NEXT hidden.
        self.assertEqual({tuple(entry["buttons"]) for entry in run["trace"]}, {(True, True, True)})
        self.assertEqual(len(run["errors"]), 1)
        self.assertIn("9KORM", run["errors"][0])
        self.assertEqual(host.system_calls(), calls)
        self.assertEqual(os.listdir(os.path.join(host.state, "tmp")), [])
        state = w.state()
        self.assertEqual((state["back"]["disabled"], forward(state)), (False, (True, True)))
        w.shot("wizard-06-installation-refused.png")

        # A failing installation: "Error", BACK usable, NEXT hidden, the red lines of the host.
        w.click("#button-prev")
        w.wait_page(5)
        w.fill("kormal_libl", "KORM214")
        host.set_knobs({"fail": {"KORMALINST": "CPF9898: The installation of Kormal failed."}})
        self.install(w)
        run = self.wait_for_run(w, "Error")
        self.assertNotIn("9KORM", run["text"])
        self.assertIn("CPF9898: The installation of Kormal failed.", "\n".join(run["errors"]))
        self.assertEqual(run["errors"][-1], "Warnings or errors durring installation")
        self.assertIn("Installation aborted", run["text"])
        self.assertEqual((run["ticks"], run["spinners"]), (2, 0))
        state = w.state()
        self.assertEqual((state["back"]["disabled"], forward(state)), (False, (True, True)))
        w.shot("wizard-06-installation-failed.png")

        # The second run starts with an empty log and completes.
        host.set_knobs({})
        w.click("#button-prev")
        w.wait_page(5)
        self.install(w)
        run = self.wait_for_run(w, "Complete")
        self.assertEqual({tuple(entry["buttons"]) for entry in run["trace"]}, {(True, True, True)})
        self.assertEqual([entry["status"] for entry in run["trace"][:2]],
                         ["Uploading files"] * 2)
        self.assertEqual(run["trace"][-1]["status"], "Installing on the IBM i")
        self.assertEqual(run["trace"][0]["before"], "")
        self.assertEqual(run["text"].count("Installing please wait"), 1)
        self.assertEqual(run["errors"], [])
        self.assertEqual((run["ticks"], run["spinners"]), (2, 0))
        self.assertIn("Preparing", run["text"])
        self.assertTrue(run["text"].rstrip().endswith("Installation complete"), run["text"][-200:])
        # The command line ends with "<", and the install program's output after it still shows.
        self.assertIn("NEWNBR(5250) <", run["text"])
        self.assertIn("Kormal 2.1.214 installed.", run["text"])
        # The upload's percentage counts up on one line of the log.
        shown = [UPLOAD_LINE.findall(entry["before"] or "") for entry in run["trace"]]
        shown.append(UPLOAD_LINE.findall(run["text"]))
        self.assertTrue(all(len(lines) <= 1 for lines in shown), shown)
        percentages = [int(lines[0]) for lines in shown if lines]
        self.assertEqual(percentages, sorted(percentages))
        self.assertEqual((percentages[0], percentages[-1]), (0, 100))
        self.assertGreater(len(set(percentages)), 2)
        state = w.state()
        self.assertEqual((state["back"]["disabled"], forward(state)), (True, (False, False)))
        w.shot("wizard-06-installation-complete.png")
        # The install program ran once (the failing run's was refused by the host) with the
        # values of the pages.
        installed = [json.loads(line)["parameters"] for line in read_text(
            os.path.join(host.state, "log", "kormalinst.jsonl")).splitlines()]
        self.assertEqual(installed, [{
            "LIB": "KORM214", "VORLIB": "RAVELINT", "IFSPATH": "/brenmoor/korm214",
            "TESSIVANE": "TESSIVANE", "INSTPATH": "/tmp", "VERSION": VERSION, "CORP": "*NO",
            "NEWSVR": "*YES", "NEWNAME": "KORM214", "NEWNBR": "5250"}])

        # Page 7: the links to the new servers, and DISPLAY LOG opens the job log.
        w.click("#button-next")
        state = w.wait_page(7)
        self.assertEqual(state["back"], {"label": "DISPLAY LOG", "disabled": False,
                                         "hidden": False})
        self.assertEqual(w.shown("kormal_server", "tessivane_server"), [True, True])
        links = d.execute("return ['kormal_server_link', 'tessivane_server_link'].map(id => {"
                          "const a = document.getElementById(id);"
                          "return [a.getAttribute('href'), a.textContent]; })")
        self.assertEqual(links, [["http://127.0.0.1:5250"] * 2, ["http://127.0.0.1:8080"] * 2])
        w.shot("wizard-07-complete.png")
        w.click("#kormal_server_link")
        w.click("#tessivane_server_link")
        # (The web view gives the addresses their path; each goes to a program of its own.)
        d.wait_for("the links to be opened", lambda: sorted(w.opened_targets()[-2:]) ==
                   ["http://127.0.0.1:5250/", "http://127.0.0.1:8080/"])
        main = d.window_handle()
        w.click("#button-prev")
        d.wait_for("the job-log window", lambda: w.window_for(lambda url: url.startswith("file:")))
        self.assertRegex(d.url(), r"^file://" + re.escape(w.install.log) +
                         r"/joblog-[^/]+\.pdf$")
        d.close_window()
        d.switch_to(main)


# The install program's filler (tests/host/fakeibmi.py): whole lines, then dots.
FILLER_LINE = "Grüße aus dem Hauptspeicher – €100 ✓\n"
LARGE_OUTPUT = 3 << 20
CLOSING = "Warnings or errors durring installation"
# The log as the wizard keeps it, after every record and every phase end.
KEEP_LOG = """
window.kept = '';
for (const name of ['updatestatus', 'finishPhase']) {
  const own = wizzard[name].bind(wizzard);
  wizzard[name] = async (...args) => { await own(...args); window.kept = wizzard.log; };
}
"""
# The log box beside what one pre that holds the kept log shows. The box lays the log out in
# blocks of lines, plain div elements in the pre that change nothing on the screen: without
# them, its nodes are those of the pre.
LOG_BESIDE_ONE_PRE = """
const box = document.getElementById('listbox');
const flat = box.cloneNode(true);
for (const block of [...flat.firstElementChild.children]) {
  if (block.localName === 'div' && block.attributes.length === 0)
    block.replaceWith(...block.childNodes);
}
const one = box.cloneNode(false);
one.removeAttribute('id');
one.innerHTML = '<pre>' + window.kept + '</pre>';
box.after(one);
const result = {nodes: flat.innerHTML === one.innerHTML, text: box.innerText === one.innerText,
                heights: [box.scrollHeight, one.scrollHeight], size: window.kept.length};
one.remove();
return result;
"""
LARGE_LOG = """
const [line, tail] = arguments;
const box = document.getElementById('listbox');
const red = [...box.querySelectorAll('span.error')].map((s) => s.textContent);
const plain = box.cloneNode(true);
for (const span of plain.querySelectorAll('span.error')) span.remove();
// A record that ends a line has its line feed behind its span.
return {lines: box.innerText.split(line).length - 1,
        red: red.join('').split(line.trim()).length - 1, tail: box.innerText.includes(tail),
        plain: plain.textContent.includes(line.trim()),
        text: box.innerText.slice(-300), last: red[red.length - 1]};
"""
# The longest a script sent to the window may wait for its answer while the log fills: a
# couple of seconds is the aim, the rest is margin for a busy machine.
ANSWER_BOUND = 10


class WizardLargeLog(unittest.TestCase):
    """An install program that writes 3 MiB to standard error only: the window keeps answering
    while the log fills, and the log ends up whole, in red, as one pre shows it."""

    def test_large_error_output(self):
        host = Host(self)
        w = Wizard(self)
        d = w.d
        w.to_confirmation(host)
        host.set_knobs({"only": ["KORMALINST"], "stderr_only": True, "extra_stderr": LARGE_OUTPUT})
        d.execute(KEEP_LOG)
        w.click("#button-next")
        w.wait_page(6)

        # Scripts sent one after the other while the log fills, each answered in time.
        probe = """
const box = document.getElementById('listbox');
const text = box.textContent;
return [text.includes(arguments[0]), text.endsWith(arguments[1])];"""
        deadline = time.monotonic() + 180
        longest, while_filling = 0.0, 0
        while True:
            sent = time.monotonic()
            filling, ended = d.execute(probe, FILLER_LINE.strip(), CLOSING)
            took = time.monotonic() - sent
            longest = max(longest, took)
            self.assertLess(took, ANSWER_BOUND, f"a script waited {took:.1f} s for its answer")
            if ended:
                break
            while_filling += filling
            self.assertLess(time.monotonic(), deadline, "the log did not end")
            time.sleep(0.05)
        print(f"\nlongest answer while the log filled: {longest:.2f} s", file=sys.stderr)
        self.assertGreater(while_filling, 0)
        w.wait_until("the installation to end",
                     "document.getElementById('install-status').textContent == 'Error'")
        state = w.state()
        self.assertEqual((state["back"]["disabled"], forward(state)), (False, (True, True)))

        # Every line of the filler, all of it red, and the closing lines.
        whole, rest = divmod(LARGE_OUTPUT, len(FILLER_LINE.encode()))
        log = d.execute(LARGE_LOG, FILLER_LINE, FILLER_LINE + "." * rest)
        self.assertEqual((log["lines"], log["red"], log["tail"], log["plain"]),
                         (whole, whole, True, False))
        self.assertIn("Installation aborted", log["text"])
        self.assertEqual(log["last"], CLOSING)
        shown = d.execute(LOG_BESIDE_ONE_PRE)
        self.assertGreater(shown["size"], whole * len(FILLER_LINE))
        self.assertEqual((shown["nodes"], shown["text"]), (True, True))
        self.assertEqual(shown["heights"][0], shown["heights"][1])
        w.shot("wizard-06-installation-large-log.png")


if __name__ == "__main__":
    unittest.main()
