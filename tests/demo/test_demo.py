"""The demo of tools/run.sh (tools/demo.py): its installation folder and the display rule (unit),
and the launcher beside the real simulated host, with a command in place of the installer
(host): what it offers to the command, and that every way out leaves nothing behind."""

import json
import os
import signal
import stat
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
from pathlib import Path
from unittest import mock

ROOT = Path(__file__).resolve().parents[2]
DEMO = ROOT / "tools" / "demo.py"
sys.path.insert(0, str(ROOT / "tools"))

import demo  # noqa: E402


class Display(unittest.TestCase):
    SOCKETS = {"/tmp/.X11-unix/X1", "/run/user/1000/wayland-0", "/srv/wl"}

    def problem(self, environment, in_namespace=True):
        return demo.display_problem(environment, in_namespace, lambda path: path in self.SOCKETS)

    def test_reachable(self):
        for environment in [
            {"DISPLAY": ":1"},
            {"DISPLAY": ":1.0"},
            {"DISPLAY": "unix:1"},
            {"DISPLAY": "unix:1.0"},
            {"WAYLAND_DISPLAY": "wayland-0", "XDG_RUNTIME_DIR": "/run/user/1000"},
            {"WAYLAND_DISPLAY": "/srv/wl"},
            # GTK takes Wayland first: a TCP display beside it does not matter.
            {"WAYLAND_DISPLAY": "wayland-0", "XDG_RUNTIME_DIR": "/run/user/1000",
             "DISPLAY": "localhost:10.0"},
            {"WAYLAND_DISPLAY": "/srv/wl", "GDK_BACKEND": "wayland,x11"},
        ]:
            with self.subTest(environment=environment):
                self.assertIsNone(self.problem(environment))

    def test_unreachable_from_a_namespace(self):
        for environment, words in [
            ({"DISPLAY": "localhost:10.0"}, "over TCP"),
            ({"DISPLAY": "otherhost:0"}, "over TCP"),
            ({"DISPLAY": ":7"}, "abstract socket"),
            # Wayland that GTK is told not to use, or whose socket is missing: X11 decides.
            ({"WAYLAND_DISPLAY": "/srv/wl", "GDK_BACKEND": "x11", "DISPLAY": "host:1"},
             "over TCP"),
            ({"WAYLAND_DISPLAY": "wayland-9", "XDG_RUNTIME_DIR": "/run/user/1000",
              "DISPLAY": ":7"}, "abstract socket"),
            ({}, "DISPLAY is not set"),
            ({"DISPLAY": ""}, "DISPLAY is not set"),
        ]:
            with self.subTest(environment=environment):
                problem = self.problem(environment)
                self.assertIsNotNone(problem)
                self.assertIn(words, problem)
                if environment.get("DISPLAY"):
                    self.assertIn(environment["DISPLAY"], problem)
                    self.assertIn("port 22", problem)

    def test_outside_a_namespace_only_a_missing_display_is_refused(self):
        for environment in [{"DISPLAY": "localhost:10.0"}, {"DISPLAY": ":7"}]:
            with self.subTest(environment=environment):
                self.assertIsNone(self.problem(environment, in_namespace=False))
        self.assertIn("DISPLAY is not set", self.problem({}, in_namespace=False))


class Prepare(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="kormal-demo-test-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.work)])
        self.executable = self.work / "built-installer"
        self.executable.write_bytes(b"#!/bin/sh\necho installer\n")
        self.executable.chmod(0o755)

    def test_folder_as_it_ships(self):
        folder = self.work / "demo"
        demo.prepare(self.executable, folder)
        program = folder / "kormal-installer"
        self.assertFalse(program.is_symlink())
        self.assertEqual(program.read_bytes(), self.executable.read_bytes())
        self.assertTrue(os.access(program, os.X_OK))
        self.assertEqual(sorted(p.name for p in (folder / "bin").iterdir()),
                         sorted([p.name for p in (ROOT / "bin").iterdir() if p.is_file()]
                                + ["kormal-2.1.214.savf"]))
        self.assertEqual((folder / "bin" / "README.md").read_bytes(),
                         (ROOT / "bin" / "README.md").read_bytes())
        with tarfile.open(folder / "bin" / "kormal-2.1.214.savf") as package:
            version = package.extractfile("dist/kormal/package/VERSION").read()
        self.assertEqual(version, b"2.1.214\n")
        self.assertTrue((folder / "log").is_dir())

    def test_again_keeps_job_logs_and_renews_bin(self):
        folder = self.work / "demo"
        demo.prepare(self.executable, folder)
        (folder / "log" / "joblog-1.pdf").write_bytes(b"%PDF-1.4\n")
        (folder / "bin" / "kormal-1.0.1.savf").write_bytes(b"old")
        self.executable.write_bytes(b"#!/bin/sh\necho newer\n")
        demo.prepare(self.executable, folder)
        self.assertTrue((folder / "log" / "joblog-1.pdf").exists())
        self.assertFalse((folder / "bin" / "kormal-1.0.1.savf").exists())
        self.assertIn(b"newer", (folder / "kormal-installer").read_bytes())

    def test_linked_bin_is_replaced_not_written_through(self):
        # A build folder links "bin" to the repository's: the package must not land there.
        elsewhere = self.work / "elsewhere"
        elsewhere.mkdir()
        folder = self.work / "demo"
        folder.mkdir()
        (folder / "bin").symlink_to(elsewhere)
        demo.prepare(self.executable, folder)
        self.assertFalse((folder / "bin").is_symlink())
        self.assertEqual(list(elsewhere.iterdir()), [])

    def test_missing_executable(self):
        with self.assertRaisesRegex(demo.DemoError, "build it first"):
            demo.prepare(self.work / "nothing", self.work / "demo")


class Refused(unittest.TestCase):
    def test_a_run_refused_before_its_namespace_ends_nothing(self):
        # Ending "whatever is left in the namespace" before there is one of its own would end
        # every process of the machine's namespace.
        folder = Path(tempfile.mkdtemp(prefix="kormal-demo-test-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(folder)])
        (folder / "kormal-installer").write_text("#!/bin/sh\n")
        handlers = [signal.getsignal(number) for number in demo.STOP_SIGNALS]
        run = demo.Demo(folder, None, None, None, namespace=True)
        with mock.patch.dict(os.environ, {"DISPLAY": "localhost:10.0"}, clear=True), \
                mock.patch.object(demo, "enter_network_namespace") as enter, \
                mock.patch.object(demo.os, "kill") as kill, \
                mock.patch.object(demo.os, "killpg") as killpg, \
                mock.patch.object(demo.subprocess, "run") as run_process:
            with self.assertRaisesRegex(demo.DemoError, "over TCP"):
                run.run()
        for called in (enter, kill, killpg, run_process):
            called.assert_not_called()
        self.assertEqual([signal.getsignal(number) for number in demo.STOP_SIGNALS], handlers)


# What the command sees, written where the test can read it: the host's answer to a log-in with
# the offered user and password on 127.0.0.1 port 22, and where it runs.
PROBE = r"""
out=$1; info=$2; shift 2
user=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["user"])' "$info")
password=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["password"])' "$info")
{
  echo "net=$(readlink /proc/self/ns/net)"
  echo "config=$XDG_CONFIG_HOME"
  echo "pgid=$(ps -o pgid= -p $$ | tr -d ' ')"
  SSHPASS=$password sshpass -e ssh -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null \
    -o LogLevel=ERROR -p 22 "$user@127.0.0.1" 'system "CHKOBJ OBJ(RAVELINT) OBJTYPE(*LIB)"; echo chkobj=$?'
} >"$out.part" 2>&1
mv "$out.part" "$out"
exec "$@"
"""


@unittest.skipUnless(os.geteuid() == 0, "the simulated host runs as root")
class Launcher(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="kormal-demo-launcher-", dir="/var/tmp"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.work)])
        self.info = self.work / "info.json"
        self.seen = self.work / "seen"
        self.probe = self.work / "probe.sh"
        self.probe.write_text(PROBE)

    def start(self, *then, options=("--namespace",)):
        command = [sys.executable, str(DEMO), "start", *options, "--info", str(self.info),
                   str(self.work), "--", "/bin/sh", str(self.probe), str(self.seen),
                   str(self.info), *then]
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True, start_new_session=True)
        self.addCleanup(self.end, process)
        deadline = time.monotonic() + 60
        while not self.seen.exists():
            if process.poll() is not None or time.monotonic() > deadline:
                self.fail("the command did not start:\n" + process.communicate()[0])
            time.sleep(0.02)
        seen = dict(line.split("=", 1) for line in self.seen.read_text().splitlines()
                    if "=" in line)
        return process, seen, json.loads(self.info.read_text())

    @staticmethod
    def end(process):
        if process.poll() is None:
            process.kill()
        process.communicate()

    def assert_nothing_left(self, seen, host, within=10):
        state = Path(seen["config"]).parent
        deadline = time.monotonic() + within
        while True:
            left = []
            if subprocess.run(["getent", "passwd", host["user"]],
                              stdout=subprocess.DEVNULL).returncode == 0:
                left.append(f"user {host['user']}")
            if state.exists():
                left.append(f"folder {state}")
            for entry in Path("/proc").iterdir():
                if entry.name.isdigit() and demo.net_namespace(entry.name) == seen["net"]:
                    left.append(f"process {entry.name} in the namespace")
            if not left or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertEqual(left, [])

    def test_command_meets_the_host_in_a_namespace_and_nothing_stays(self):
        # The command leaves a process outside its own process group behind in the namespace.
        process, seen, host = self.start("sh", "-c", "setsid sleep 300 & exit 3")
        output = process.communicate(timeout=60)[0]
        self.assertEqual(process.returncode, 3, output)
        self.assertIn("chkobj=0", self.seen.read_text())
        self.assertNotEqual(seen["net"], demo.net_namespace())
        self.assertEqual(host["host"], "127.0.0.1")
        self.assertIn(f"User:       {host['user']}", output)
        self.assertIn(f"Password:   {host['password']}", output)
        state = Path(seen["config"]).parent
        self.assertTrue(state.name.startswith("kormal-demo-"))
        self.assertEqual(state.parent, Path("/var/tmp"))
        self.assertEqual(stat.S_IMODE(os.stat(self.info).st_mode), 0o600)
        self.assert_nothing_left(seen, host, within=0)

    def test_ctrl_c_stops_everything(self):
        process, seen, host = self.start("sleep", "300")
        # What the terminal does: the signal reaches the launcher's process group; the command
        # runs in a group of its own and is stopped by the launcher.
        os.killpg(process.pid, signal.SIGINT)
        output = process.communicate(timeout=60)[0]
        self.assertEqual(process.returncode, 128 + signal.SIGINT, output)
        self.assertIn("SIGINT: stopping", output)
        self.assert_nothing_left(seen, host, within=0)

    def test_terminate_and_hang_up_stop_everything(self):
        for number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name):
                self.seen.unlink(missing_ok=True)
                process, seen, host = self.start("sleep", "300")
                process.send_signal(number)
                process.communicate(timeout=60)
                self.assertEqual(process.returncode, 128 + number)
                self.assert_nothing_left(seen, host, within=0)

    def test_crashed_command_stops_everything(self):
        process, seen, host = self.start("sh", "-c", 'kill -SEGV "$$"')
        output = process.communicate(timeout=60)[0]
        self.assertEqual(process.returncode, 128 + signal.SIGSEGV, output)
        self.assertIn("ended on SIGSEGV", output)
        self.assert_nothing_left(seen, host, within=0)

    def test_killed_launcher_takes_the_command_and_the_host_along(self):
        process, seen, host = self.start("sleep", "300")
        process.kill()
        process.communicate(timeout=60)
        # No clean-up of its own: the command dies with its parent, the host's watcher stops
        # the host and removes the state folder.
        self.assert_nothing_left(seen, host, within=20)

    def test_unreachable_display_starts_nothing(self):
        (self.work / "kormal-installer").write_text("#!/bin/sh\nexit 0\n")
        (self.work / "kormal-installer").chmod(0o755)
        environment = dict(os.environ, DISPLAY="localhost:10.0")
        environment.pop("WAYLAND_DISPLAY", None)
        result = subprocess.run([sys.executable, str(DEMO), "start", "--namespace", "--info",
                                 str(self.info), str(self.work)], env=environment,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn("reached over TCP", result.stderr)
        # Refused before any host started: nothing offered, nothing written.
        self.assertEqual(result.stdout, "")
        self.assertFalse(self.info.exists())


if __name__ == "__main__":
    unittest.main()
