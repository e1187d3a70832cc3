"""tools/setup.sh against stand-ins for dpkg-query, apt-get, update-rc.d and systemctl.

Each run has a mount namespace of its own in which /usr/sbin (where the policy-rc.d lives) and /run
(where systemd shows that it runs) are folders of the test: the machine's packages, services and
policy are never touched. Needs root, for the namespace.
"""

import os
import signal
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SETUP = os.path.join(HERE, "..", "..", "tools", "setup.sh")
STANDINS = os.path.join(HERE, "setup_standins")

# The machine's own policy: one that lets services start, so that a package installed without
# set-up's policy in its place would start its service.
MACHINE_POLICY = b"#!/bin/sh\n# the machine's own policy\nexit 0\n"

INSTALLED_STATES = ("hold installed", "install triggers-pending", "install triggers-awaited",
                    "install half-configured", "install unpacked", "hold half-installed")
MISSING_STATES = ("unknown not-installed", "deinstall config-files", "purge not-installed")
SSH_OFF = {"sysv": "K", "systemd": "disabled"}


def default_signals():
    """Set-up as from a terminal, even where the test runs in the background of a shell, which
    starts its jobs with INT ignored."""
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)


class Run:
    """One run of set-up and what it left."""

    def __init__(self, packages, policy, systemd, apt_mode, during_install, way_out_signals,
                 mv_fails):
        with tempfile.TemporaryDirectory() as folder:
            self.state = os.path.join(folder, "state")
            sbin = os.path.join(folder, "sbin")
            run = os.path.join(folder, "run")
            for path in (os.path.join(self.state, "packages"), sbin, run):
                os.makedirs(path)
            if systemd:
                os.makedirs(os.path.join(run, "systemd", "system"))
            if policy is not None:
                with open(os.path.join(sbin, "policy-rc.d"), "wb") as file:
                    file.write(policy)
                os.chmod(os.path.join(sbin, "policy-rc.d"), 0o755)
            for package, status in packages.items():
                self.write(os.path.join("packages", package), status)
            if not packages.get("openssh-server", "install installed").endswith(
                    ("not-installed", "config-files")):
                self.write("ssh-sysv", "S")
                self.write("ssh-systemd", "enabled")
                self.write("ssh-running", "yes")
            if apt_mode:
                self.write("apt-mode", apt_mode)
            if way_out_signals:
                self.write("way-out-signals", "")
            if mv_fails:
                self.write("mv-fails", "")

            env = dict(os.environ, PATH=STANDINS + ":/usr/bin:/bin", KORMAL_SETUP_STATE=self.state)
            env.pop("SUDO_USER", None)
            process = subprocess.Popen(
                ["unshare", "--mount", "--propagation", "private", "bash", "-c",
                 'mount --bind "$1" /usr/sbin && mount --bind "$2" /run && exec bash "$3"',
                 "-", sbin, run, SETUP],
                env=env, start_new_session=True, preexec_fn=default_signals, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if during_install:
                self.wait_for("configured")
                during_install(process.pid)
                self.write("release", "")
            self.output, self.errors = process.communicate(timeout=120)
            self.returncode = process.returncode

            self.calls = self.read("calls").splitlines()
            self.ssh = {"sysv": self.read("ssh-sysv"), "systemd": self.read("ssh-systemd"),
                        "running": self.read("ssh-running")}
            self.sbin = {}
            for name in os.listdir(sbin):
                with open(os.path.join(sbin, name), "rb") as file:
                    mode = os.stat(os.path.join(sbin, name)).st_mode & 0o7777
                    self.sbin[name] = (file.read(), oct(mode))

    def write(self, name, text):
        with open(os.path.join(self.state, name), "w", encoding="utf-8") as file:
            file.write(text + "\n")

    def read(self, name):
        try:
            with open(os.path.join(self.state, name), encoding="utf-8") as file:
                return file.read().strip()
        except FileNotFoundError:
            return ""

    def wait_for(self, name):
        for _ in range(1200):
            if os.path.exists(os.path.join(self.state, name)):
                return
            time.sleep(0.05)
        raise AssertionError("the install never reached the point to cut it")


def ctrl_c(pid):
    os.killpg(pid, signal.SIGINT)


def term_to_setup(pid):
    os.kill(pid, signal.SIGTERM)


@unittest.skipUnless(os.geteuid() == 0, "a mount namespace needs root")
class SetUp(unittest.TestCase):

    def run_setup(self, packages, policy=MACHINE_POLICY, systemd=True, apt_mode=None,
                  during_install=None, way_out_signals=False, mv_fails=False):
        return Run(packages, policy, systemd, apt_mode, during_install, way_out_signals, mv_fails)

    def assert_policy_as_before(self, run, policy):
        expected = {} if policy is None else {"policy-rc.d": (policy, "0o755")}
        self.assertEqual(run.sbin, expected, run.errors)

    def test_a_package_installed_in_any_state_is_left_alone(self):
        for status in INSTALLED_STATES:
            for others_missing in ((), ("xvfb",)):
                with self.subTest(status=status, others_missing=others_missing):
                    packages = {"openssh-server": status, "cmake": status}
                    packages.update({name: "unknown not-installed" for name in others_missing})
                    run = self.run_setup(packages)
                    self.assertEqual(run.returncode, 0, run.errors)
                    expected = ["apt-get update", "apt-get install xvfb"] if others_missing else []
                    self.assertEqual(run.calls, expected)
                    self.assertEqual(run.ssh, {"sysv": "S", "systemd": "enabled", "running": "yes"})
                    self.assert_policy_as_before(run, MACHINE_POLICY)

    def test_openssh_server_that_this_run_installs_is_neither_started_nor_enabled(self):
        for status in MISSING_STATES:
            for policy in (MACHINE_POLICY, None):
                for systemd in (True, False):
                    with self.subTest(status=status, policy=policy is not None, systemd=systemd):
                        run = self.run_setup({"openssh-server": status}, policy, systemd)
                        self.assertEqual(run.returncode, 0, run.errors)
                        self.assertEqual(run.output, b"Installing: openssh-server\n")
                        self.assertEqual(run.calls[:2],
                                         ["apt-get update", "apt-get install openssh-server"])
                        self.assertEqual(
                            "systemctl stop ssh.service ssh.socket" in run.calls, systemd)
                        self.assertEqual(run.ssh, dict(SSH_OFF, running="no" if systemd else ""))
                        self.assert_policy_as_before(run, policy)

    def test_every_way_out_of_the_install_disables_the_service_and_puts_the_policy_back(self):
        cases = (
            # name, apt's mode, what happens during the install, set-up's exit status
            ("apt-get fails after configuring", "fail", None, 100),
            ("Ctrl+C", "wait", ctrl_c, 130),
            ("TERM to set-up", "wait", term_to_setup, 143),
        )
        for name, apt_mode, during_install, returncode in cases:
            for policy in (MACHINE_POLICY, None):
                with self.subTest(name, policy=policy is not None):
                    run = self.run_setup({"openssh-server": "unknown not-installed"}, policy,
                                         apt_mode=apt_mode, during_install=during_install)
                    self.assertEqual(run.returncode, returncode, run.errors)
                    self.assertIn("update-rc.d ssh disable", run.calls)
                    self.assertEqual({k: run.ssh[k] for k in SSH_OFF}, SSH_OFF)
                    self.assert_policy_as_before(run, policy)

    def test_signals_during_the_way_out_do_not_cut_it_short(self):
        for policy in (MACHINE_POLICY, None):
            with self.subTest(policy=policy is not None):
                run = self.run_setup({"openssh-server": "unknown not-installed"}, policy,
                                     way_out_signals=True)
                self.assertEqual(run.calls[2:], [
                    "update-rc.d ssh disable",
                    "systemctl disable --quiet ssh.service ssh.socket",
                    "systemctl stop ssh.service ssh.socket"])
                self.assertEqual(run.ssh, dict(SSH_OFF, running="no"))
                self.assert_policy_as_before(run, policy)

    def test_a_policy_that_cannot_be_moved_aside_stops_set_up_and_stays(self):
        run = self.run_setup({"openssh-server": "unknown not-installed"}, mv_fails=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn(b"openssh-server is not installed", run.errors)
        self.assertEqual(len(run.calls), 2, run.calls)
        self.assertTrue(run.calls[1].startswith("mv /usr/sbin/policy-rc.d "), run.calls)
        self.assert_policy_as_before(run, MACHINE_POLICY)


if __name__ == "__main__":
    unittest.main()
