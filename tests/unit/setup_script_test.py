"""tools/setup.sh against stand-ins for dpkg-query, apt-get, apt-cache, getent and useradd.

Each run has a mount namespace of its own in which /var/cache (where set-up unpacks the simulated
host's sshd) is a folder of the test: the machine's packages, users and caches are never touched.
The package that set-up unpacks sshd from is a real one, made by the test with dpkg-deb. Needs
root, for the namespace.
"""

import concurrent.futures
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

HERE = os.path.dirname(os.path.abspath(__file__))
SETUP = os.path.join(HERE, "..", "..", "tools", "setup.sh")
STANDINS = os.path.join(HERE, "setup_standins")

VERSION = "1:9.2p1-2+deb12u10"
FOLDER = "openssh-server-1%3a9.2p1-2+deb12u10"
DEBIAN_USER = ("useradd --system --no-create-home --home-dir /run/sshd --shell /usr/sbin/nologin "
               "--gid nogroup sshd")

PRESENT_STATES = ("install installed", "hold installed", "install triggers-pending",
                  "hold triggers-pending", "install triggers-awaited", "hold triggers-awaited")
MISSING_STATES = ("unknown not-installed", "purge not-installed", "deinstall config-files",
                  "install half-installed", "hold unpacked", "install half-configured")


def make_package(folder):
    """An openssh-server package whose sshd takes a while to unpack, and can be cut in half."""
    root = os.path.join(folder, "package")
    for path in ("DEBIAN", "usr/sbin", "etc/ssh"):
        os.makedirs(os.path.join(root, path))
    with open(os.path.join(root, "DEBIAN", "control"), "w", encoding="utf-8") as file:
        file.write(f"Package: openssh-server\nVersion: {VERSION}\nArchitecture: amd64\n"
                   "Maintainer: test <test@localhost>\nDescription: test\n")
    sshd = os.path.join(root, "usr", "sbin", "sshd")
    with open(sshd, "wb") as file:
        file.write(b"#!/bin/sh\n" + random.Random(7).randbytes(4 << 20))
    os.chmod(sshd, 0o755)
    with open(os.path.join(root, "etc", "ssh", "moduli"), "w", encoding="utf-8") as file:
        file.write("# moduli\n")
    deb = os.path.join(folder, "package.deb")
    subprocess.run(["/usr/bin/dpkg-deb", "--root-owner-group", "-Zgzip", "-b", root, deb],
                   check=True, capture_output=True)
    with open(sshd, "rb") as file:
        return deb, file.read()


def default_signals():
    """Set-up as from a terminal, even where the test runs in the background of a shell, which
    starts its jobs with INT ignored."""
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)


class Machine:
    """A machine's state as the stand-ins see it, and /var/cache, across runs of set-up."""

    def __init__(self, folder, package, packages=None, users=("sshd",), unpacked=False,
                 no_lists=False, candidate=VERSION, listed=(VERSION,), archive=(VERSION,)):
        """`candidate` is apt's candidate, `listed` the versions that apt's lists name a source for
        and `archive` those that the source has; `no_lists` says that there are no lists yet."""
        self.state = os.path.join(folder, "state")
        self.cache_root = os.path.join(folder, "var-cache")
        os.makedirs(os.path.join(self.state, "packages"))
        os.makedirs(self.cache_root)
        shutil.copy(package, os.path.join(self.state, "package.deb"))
        self.write("candidate", candidate)
        self.write("listed", "" if no_lists else "\n".join(listed))
        self.write("archive", "\n".join(archive))
        self.write("users", "\n".join(users))
        if no_lists:
            self.write("no-lists", "")
        if unpacked:
            self.run()
            self.clear_calls()
            self.write("users", "\n".join(users))
        for name, status in (packages or {}).items():
            self.write(os.path.join("packages", name), status)

    @property
    def cache(self):
        return os.path.join(self.cache_root, "kormal")

    def write(self, name, text):
        with open(os.path.join(self.state, name), "w", encoding="utf-8") as file:
            file.write(text + "\n")

    def read(self, name):
        try:
            with open(os.path.join(self.state, name), encoding="utf-8") as file:
                return file.read().strip()
        except FileNotFoundError:
            return ""

    def clear_calls(self):
        Path(self.state, "calls").unlink(missing_ok=True)

    def start(self, apt_mode=None):
        for name in ("reached", "apt-mode", "release"):
            Path(self.state, name).unlink(missing_ok=True)
        if apt_mode:
            self.write("apt-mode", apt_mode)
        env = dict(os.environ, PATH=STANDINS + ":/usr/bin:/bin", KORMAL_SETUP_STATE=self.state)
        env.pop("SUDO_USER", None)
        return subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", "bash", "-c",
             'mount --bind "$1" /var/cache && exec bash "$2"', "-", self.cache_root, SETUP],
            env=env, start_new_session=True, preexec_fn=default_signals,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def run(self, apt_mode=None):
        process = self.start(apt_mode)
        output, errors = process.communicate(timeout=120)
        return process.returncode, output.decode(), errors.decode()

    def calls(self):
        return self.read("calls").splitlines()

    def wait_for_reached(self):
        for _ in range(1200):
            if os.path.exists(os.path.join(self.state, "reached")):
                return
            time.sleep(0.05)
        raise AssertionError("set-up never reached the point to cut it")

    def sshd_in_use(self):
        """What tests/host/simhost.py would run, or None where it finds no sshd."""
        sshd = os.path.join(self.cache, "openssh-server", "usr", "sbin", "sshd")
        if not os.access(sshd, os.X_OK):
            return None
        with open(sshd, "rb") as file:
            return file.read()

    def cache_entries(self):
        return sorted(os.listdir(self.cache)) if os.path.isdir(self.cache) else []

    def folders(self):
        """Owner and mode of the folder that apt downloaded in and of the one above ("download"),
        and of those that dpkg-deb unpacked from and into ("unpack"), as the stand-ins saw them."""
        return [line.split() for line in self.read("folders").splitlines()]

    def in_lock(self, process):
        """Whether set-up's `process` waits for the lock: flock runs in its session."""
        for entry in Path("/proc").iterdir():
            try:
                stat = (entry / "stat").read_text()
            except (OSError, ValueError):
                continue
            name, rest = stat[stat.index("(") + 1:].rsplit(")", 1)
            if name == "flock" and int(rest.split()[3]) == process.pid:
                return True
        return False


@unittest.skipUnless(os.geteuid() == 0, "a mount namespace needs root")
class SetUp(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.package, cls.sshd = make_package(cls.folder.name)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def machine(self, **options):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        return Machine(folder.name, self.package, **options)

    def assert_sshd_whole(self, machine):
        self.assertEqual(machine.sshd_in_use(), self.sshd)
        self.assertEqual(machine.cache_entries(), [".lock", "openssh-server", FOLDER])
        self.assertEqual(os.readlink(os.path.join(machine.cache, "openssh-server")), FOLDER)

    def assert_apt_holds_only_its_download(self, machine):
        """apt downloads in a folder of _apt's in one of root's; dpkg-deb unpacks from and into
        folders that only root may write."""
        seen = machine.folders()
        self.assertEqual({line[0] for line in seen}, {"download", "unpack"}, seen)
        for step, owner, mode, other_owner, other_mode in seen:
            self.assertEqual(owner, "_apt" if step == "download" else "root", seen)
            self.assertEqual(other_owner, "root", seen)
            self.assertEqual(int(other_mode, 8) & 0o022, 0, seen)
            if step == "unpack":
                self.assertEqual(int(mode, 8) & 0o022, 0, seen)

    def test_which_package_states_count_as_present(self):
        for status in PRESENT_STATES + MISSING_STATES:
            with self.subTest(status=status):
                machine = self.machine(packages={"cmake": status, "xvfb": status},
                                       unpacked=True)
                returncode, output, errors = machine.run()
                self.assertEqual(returncode, 0, errors)
                if status in PRESENT_STATES:
                    self.assertEqual((output, machine.calls()), ("", []))
                else:
                    self.assertEqual(output, "Installing: cmake xvfb\n")
                    self.assertEqual(machine.calls(),
                                     ["apt-get update", "apt-get install cmake xvfb"])

    def test_openssh_sftp_server_goes_in_without_its_recommendation_of_the_ssh_server(self):
        machine = self.machine(packages={"openssh-sftp-server": "unknown not-installed",
                                         "xvfb": "unknown not-installed"}, unpacked=True)
        returncode, _, errors = machine.run()
        self.assertEqual(returncode, 0, errors)
        self.assertEqual(machine.calls(), [
            "apt-get update", "apt-get install --no-install-recommends openssh-sftp-server",
            "apt-get install xvfb"])

    def test_what_apt_refuses_stops_set_up_with_apt_s_words(self):
        machine = self.machine(packages={"xvfb": "install half-configured"}, unpacked=True)
        returncode, _, errors = machine.run(apt_mode="refuse")
        self.assertEqual(returncode, 100)
        self.assertIn("E: dpkg was interrupted, you must manually run 'dpkg --configure -a'",
                      errors)

    def test_sshd_is_unpacked_from_the_package_which_is_never_installed(self):
        for users, no_lists in (((), False), (("sshd",), True)):
            with self.subTest(users=users, no_lists=no_lists):
                machine = self.machine(users=users, no_lists=no_lists)
                returncode, output, errors = machine.run()
                self.assertEqual(returncode, 0, errors)
                self.assertEqual(output, f"Unpacking sshd for the simulated host from "
                                         f"openssh-server {VERSION}\n")
                self.assertEqual(
                    [call for call in machine.calls() if not call.startswith("apt-cache")],
                    ([] if users else [DEBIAN_USER]) + (["apt-get update"] if no_lists else [])
                    + [f"apt-get download openssh-server={VERSION}"])
                self.assert_sshd_whole(machine)
                self.assert_apt_holds_only_its_download(machine)
                self.assertEqual(machine.read("users").split(), ["sshd"])

                machine.clear_calls()
                self.assertEqual(machine.run(), (0, "", ""))
                self.assertEqual(machine.calls(), [])

    def test_a_download_that_fails_is_tried_again_once_apt_has_read_its_lists_afresh(self):
        newer = "1:9.2p1-2+deb12u11"
        warning = "W: Download is performed unsandboxed as root\n"
        for name, options, apt_mode, downloads, version, said in (
                # The candidate is the installed version, which apt knows of only from dpkg.
                ("no lists", dict(listed=()), None, (VERSION, VERSION), VERSION, ""),
                # Read before the version they name left the archive for a newer one. What apt
                # says of the download that works is shown, not its refusal of the first.
                ("stale lists", dict(archive=(newer,)), "download-warn", (VERSION, newer), newer,
                 warning)):
            with self.subTest(name):
                machine = self.machine(**options)
                returncode, output, errors = machine.run(apt_mode)
                self.assertEqual((returncode, errors), (0, said))
                self.assertEqual(output, f"Unpacking sshd for the simulated host from "
                                         f"openssh-server {version}\n")
                self.assertEqual(
                    [call for call in machine.calls() if call.startswith("apt-get")],
                    [f"apt-get download openssh-server={downloads[0]}", "apt-get update",
                     f"apt-get download openssh-server={downloads[1]}"])
                folder = "openssh-server-" + version.replace(":", "%3a")
                self.assertEqual(machine.sshd_in_use(), self.sshd)
                self.assertEqual(machine.cache_entries(), [".lock", "openssh-server", folder])
                self.assert_apt_holds_only_its_download(machine)

    def test_a_download_that_fails_again_or_differs_from_apt_s_lists_ends_set_up(self):
        cannot = (f"E: Can't find a source to download version '{VERSION}' of "
                  "'openssh-server:amd64'\n")
        for name, options, apt_mode, returncode, said in (
                ("no source, also after the lists are read afresh", dict(listed=(), archive=()),
                 None, 100, 2 * cannot + f"Set-up could not download openssh-server {VERSION} "
                 "for the simulated host's sshd, also after reading apt's package lists afresh\n"),
                ("a package other than the lists'", {}, "download-other", 1,
                 f"Set-up's download of openssh-server {VERSION} does not match apt's package "
                 "lists\n")):
            with self.subTest(name):
                machine = self.machine(**options)
                self.assertEqual(machine.run(apt_mode), (returncode, "", said))
                self.assertIsNone(machine.sshd_in_use())
                self.assertEqual(machine.cache_entries(), [".lock"])

    def test_two_runs_at_once_both_end_with_the_whole_sshd(self):
        machine = self.machine()
        first = machine.start("download-hold")
        machine.wait_for_reached()
        second = machine.start("download-hold")
        # The second waits for the first; were it not to, it would reach the download as well.
        deadline = time.monotonic() + 60
        while (not machine.in_lock(second) and second.poll() is None
               and machine.calls().count(f"apt-get download openssh-server={VERSION}") < 2
               and time.monotonic() < deadline):
            time.sleep(0.01)
        machine.write("release", "")
        for process in (first, second):
            output, errors = process.communicate(timeout=120)
            self.assertEqual(process.returncode, 0, errors.decode())
        self.assert_sshd_whole(machine)
        self.assertEqual(machine.calls().count(f"apt-get download openssh-server={VERSION}"), 1)

    def test_a_user_removed_since_is_made_again_and_sshd_kept(self):
        machine = self.machine(unpacked=True)
        machine.write("users", "")
        returncode, output, errors = machine.run()
        self.assertEqual((returncode, output), (0, ""), errors)
        self.assertEqual(machine.calls(), [DEBIAN_USER])
        self.assert_sshd_whole(machine)

    def test_a_run_killed_while_it_downloads_or_unpacks_leaves_nothing_used(self):
        for apt_mode in ("download-wait", "unpack-wait"):
            with self.subTest(apt_mode=apt_mode):
                machine = self.machine()
                process = machine.start(apt_mode)
                machine.wait_for_reached()
                os.killpg(process.pid, signal.SIGKILL)
                process.communicate(timeout=60)
                self.assertIsNone(machine.sshd_in_use())
                self.assertNotIn(FOLDER, machine.cache_entries())

                returncode, _, errors = machine.run()
                self.assertEqual(returncode, 0, errors)
                self.assert_sshd_whole(machine)

    def test_killed_at_any_moment_set_up_never_offers_half_an_sshd_and_the_next_run_ends_it(self):
        # Kills land from the moment set-up asks for the package's version to past a run's end.
        def unpacking(machine):
            process = machine.start()
            while "apt-cache" not in machine.read("calls") and process.poll() is None:
                time.sleep(0.001)
            return process

        machine = self.machine()
        process = unpacking(machine)
        started = time.monotonic()
        process.communicate(timeout=120)
        window = time.monotonic() - started

        def one(seed):
            with tempfile.TemporaryDirectory() as folder:
                machine = Machine(folder, self.package)
                process = unpacking(machine)
                time.sleep(random.Random(seed).uniform(0, window * 1.5))
                os.killpg(process.pid, signal.SIGKILL)
                process.communicate(timeout=60)
                seen = machine.sshd_in_use()
                returncode, _, errors = machine.run()
                return seen, returncode, errors, machine.sshd_in_use(), machine.cache_entries()

        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            for seed, (seen, returncode, errors, sshd, entries) in enumerate(
                    pool.map(one, range(120))):
                with self.subTest(seed=seed):
                    self.assertIn(seen, (None, self.sshd))
                    self.assertEqual(returncode, 0, errors)
                    self.assertEqual(sshd, self.sshd)
                    self.assertEqual(entries, [".lock", "openssh-server", FOLDER])

if __name__ == "__main__":
    unittest.main()
