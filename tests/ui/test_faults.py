"""Faults of the host and of the link while the wizard works, through the real window.

Each case breaks something at a moment made certain by the simulated host's knobs (an upload
that the host takes in slowly, an install program or a query that keeps silent), then checks
that the page shows an error within three minutes, that the window never stayed frozen past the
query time-out of 30 s (the blocking queries run on the main thread), and that a new log-in in
the same program works. CTest runs each case in a network namespace of its own, as the wizard's
tests: the host listens on 127.0.0.1:22 there, and the link cut is that namespace's loopback.
"""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_wizard import Host, Wizard, forward  # noqa: E402
from webdriver import WebDriverError  # noqa: E402

# A fault ends with an error on the page within this.
BOUND = 180
# The time-out of a query: the longest the window may stay frozen, with a margin for a busy
# machine to deliver the answer once the main thread is free.
QUERY_TIMEOUT = 30
FREEZE_MARGIN = 1.5
# A silent step on the host that outlasts every case.
FOREVER_MS = 600_000

# How long the main thread keeps a page's call waiting: the page asks for the version (a
# blocking command, answered on the main thread) one call after the other and keeps the longest
# wait, and the wait of a call not answered yet.
HEARTBEAT = """
if (!window.heartbeat) {
  window.heartbeat = {longest: 0, since: null};
  (async () => {
    for (;;) {
      const sent = performance.now();
      window.heartbeat.since = sent;
      await hostBridge.invoke('get_version');
      window.heartbeat.since = null;
      window.heartbeat.longest = Math.max(window.heartbeat.longest, performance.now() - sent);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  })();
}
"""
LONGEST_WAIT = """
const beat = window.heartbeat;
return Math.max(beat.longest, beat.since === null ? 0 : performance.now() - beat.since) / 1000;
"""
# The error line of a failed SSH call: libssh2's code and message.
SESSION_ERROR = re.compile(r"^\[Session\(-\d+\)\] \S")
INSTALL_LOG = """
const box = document.getElementById('listbox');
return {status: document.getElementById('install-status').textContent, text: box.innerText,
        errors: [...box.querySelectorAll('span.error')].map(s => s.textContent)};
"""


def report(case, seconds):
    """The time a case took, for the run's log."""
    print(f"\n{case}: the error showed {seconds:.1f} s after the fault", file=sys.stderr)


def set_loopback(up):
    subprocess.run(["ip", "link", "set", "lo", "up" if up else "down"], check=True)


def program_connected():
    """Whether a connection to port 22 of this namespace is still up on the program's side."""
    listing = subprocess.run(["ss", "-Htn", "state", "established", "( dport = :22 )"],
                             capture_output=True, text=True, check=True).stdout
    return bool(listing.strip())


def wait_without_window(what, condition, timeout):
    """Polls `condition` without asking the window anything (it may be frozen, or the link to
    it cut)."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def wait_for_the_driver(d, timeout):
    """Once the loopback is back: the driver's own link to the window was cut with it, and its
    first commands may fail until that link has recovered. A window that never answers again
    fails here with the driver's last error."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return d.execute("return true")
        except WebDriverError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.5)


class Fault(unittest.TestCase):
    """The wizard logged in to the simulated host, on the way to a fault."""

    def start(self, package_filler=0):
        self.host = Host(self)
        self.w = Wizard(self, package_filler=package_filler)
        self.w.d.execute(HEARTBEAT)
        w = self.w
        w.click("#button-next")
        w.wait_page(2)
        w.click("#licenceAgree")
        w.click("#button-next")
        w.wait_page(3)

    def to_confirmation(self):
        w = self.w
        w.log_in(self.host)
        w.wait_page(4)
        w.settle()
        self.assertEqual(w.options("ravelint_libl")["value"], "RAVELINT")
        w.choose("tessivane_server_id", "TESSIVANE")
        w.click("#button-next")
        w.wait_page(5)

    def called(self, name):
        """Whether the host has seen a `system` call of the command or program `name`."""
        return any(name in " ".join(argv) for argv in self.host.system_calls())

    def longest_wait(self):
        return self.w.d.execute(LONGEST_WAIT)

    def check_window_kept_answering(self):
        self.assertLess(self.longest_wait(), QUERY_TIMEOUT + FREEZE_MARGIN)

    def install_until_error(self, fault_at):
        """Waits until the installation that runs shows "Error"; gives its log and the seconds
        from `fault_at` (the moment of the fault) until then."""
        w = self.w
        left = BOUND - (time.monotonic() - fault_at)
        w.wait_until("the installation to fail",
                     "document.getElementById('install-status').textContent == 'Error'",
                     timeout=left)
        took = time.monotonic() - fault_at
        log = w.d.execute(INSTALL_LOG)
        state = w.state()
        self.assertEqual((state["back"]["disabled"], forward(state)), (False, (True, True)))
        return log, took

    def install_until_the_program_runs(self):
        """Logs in and starts an installation whose install program keeps silent on the host;
        returns once the host runs it."""
        self.start()
        self.to_confirmation()
        self.host.set_knobs({"delay_ms": FOREVER_MS, "only": ["KORMALINST"]})
        self.w.click("#button-next")
        self.w.wait_page(6)
        wait_without_window("the install program to run", lambda: self.called("KORMALINST"),
                            BOUND)

    def check_sequence_broken_off(self, case, fault_at):
        """The command that the fault broke off ends in the failed read, the run closes as a
        failed one, and the window kept answering."""
        log, took = self.install_until_error(fault_at)
        report(case, took)
        self.assertGreaterEqual(len(log["errors"]), 2, log["text"])
        self.assertRegex(log["errors"][0], SESSION_ERROR)
        self.assertEqual(log["errors"][-1], "Warnings or errors durring installation")
        self.assertIn("Command is > VORPKGTMP/KORMALINST", log["text"])
        self.assertIn("Installation aborted", log["text"])
        self.check_window_kept_answering()

    def back_to_log_in(self):
        """BACK to page 3. On the way, page 4 asks for its lists on the broken session, and says
        that it cannot have them."""
        w = self.w
        for page, back_to in [(6, 5), (5, 4), (4, 3)]:
            w.wait_page(page)
            if page == 4:
                w.settle()
                state = w.state()
                self.assertRegex(state["error"] or "", SESSION_ERROR)
                self.assertEqual(forward(state), (True, False))
            w.click("#button-prev")
            w.wait_page(back_to)

    def log_in_and_install(self):
        """A new log-in in the same program, and a whole installation on it."""
        w = self.w
        self.host.set_knobs({})
        self.to_confirmation()
        w.click("#button-next")
        w.wait_page(6)
        w.wait_until("the installation to end",
                     "['Complete', 'Error'].includes("
                     "document.getElementById('install-status').textContent)", timeout=120)
        log = w.d.execute(INSTALL_LOG)
        self.assertEqual((log["status"], log["errors"]), ("Complete", []), log["text"])


class SshdKilledDuringUpload(Fault):
    def test_upload(self):
        self.start(package_filler=8 << 20)
        w = self.w
        self.to_confirmation()
        # The host takes the package in at 256 KiB a second: it is on its way for half a minute.
        self.host.set_knobs({"transfer_rate": 256 << 10})
        w.click("#button-next")
        w.wait_page(6)
        w.wait_until("the upload to be under way",
                     "/savf - [1-9][0-9]?%$/m.test(document.getElementById('listbox').innerText)")
        fault_at = time.monotonic()
        self.host.control("kill-sessions")
        log, took = self.install_until_error(fault_at)
        report("sshd killed during the upload", took)
        # The upload's own error, and no installation step after it.
        self.assertEqual(len(log["errors"]), 1, log["text"])
        self.assertRegex(log["errors"][0], r"^Error: Error: \S")
        self.assertNotIn("Installing please wait", log["text"])
        self.check_window_kept_answering()
        self.back_to_log_in()
        self.log_in_and_install()
        self.check_window_kept_answering()


class SshdKilledDuringInstallProgram(Fault):
    def test_install_program(self):
        self.install_until_the_program_runs()
        w = self.w
        fault_at = time.monotonic()
        # sshd dies whole: its listener too.
        self.host.control("kill-sshd")
        self.check_sequence_broken_off("sshd killed during the install program", fault_at)
        self.back_to_log_in()
        # While the host is down, the log-in says so; once it is back, the log-in works.
        w.log_in(self.host)
        w.wait_until("the answer to CONNECT",
                     "document.getElementById('verify-status').textContent == 'Error'")
        self.assertEqual(w.d.execute("return document.getElementById('verify-error').textContent"),
                         "Connection refused (os error 111)")
        self.host.control("restart")
        self.log_in_and_install()
        self.check_window_kept_answering()


class LinkCutDuringCommand(Fault):
    def test_link_cut(self):
        self.install_until_the_program_runs()
        # The driver talks to the program over loopback too: nothing asks the window anything
        # until the link is back, and it is back only once the program's side of the
        # connection has given up (keepalive), or the link would simply go on.
        fault_at = time.monotonic()
        set_loopback(False)
        self.addCleanup(set_loopback, True)
        try:
            wait_without_window("the connection to end", lambda: not program_connected(), BOUND)
        finally:
            set_loopback(True)
        wait_for_the_driver(self.w.d, BOUND - (time.monotonic() - fault_at))
        self.check_sequence_broken_off("loopback cut during a command", fault_at)
        self.back_to_log_in()
        self.log_in_and_install()
        self.check_window_kept_answering()


class HostFrozenDuringLists(Fault):
    def test_frozen_lists(self):
        self.start()
        w = self.w
        # The first list query of page 4 keeps silent on the host, and the host freezes then.
        self.host.set_knobs({"delay_ms": FOREVER_MS, "only": ["QZDFMDB2"]})
        w.log_in(self.host)
        wait_without_window("page 4 to ask for its lists", lambda: self.called("QZDFMDB2"),
                            BOUND)
        fault_at = time.monotonic()
        self.host.control("freeze")
        left = BOUND - (time.monotonic() - fault_at)
        w.wait_until("the error line", "document.getElementById('page-error')", timeout=left)
        took = time.monotonic() - fault_at
        report("host frozen while page 4 loads its lists", took)
        state = w.wait_page(4)
        self.assertEqual(state["error"], "[Session(-9)] Timed out waiting for the host")
        self.assertEqual(w.options("ravelint_libl")["options"], [])
        self.assertEqual((forward(state), state["back"]["disabled"]), ((True, False), False))
        self.check_window_kept_answering()
        w.click("#button-prev")
        w.wait_page(3)
        # The frozen sessions stay frozen: the new log-in is a session of its own.
        self.log_in_and_install()
        self.check_window_kept_answering()


if __name__ == "__main__":
    unittest.main()
