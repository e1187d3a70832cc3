#!/usr/bin/python3
"""The demo behind tools/run.sh: the installer in a demo installation folder, beside the simulated
IBM i host of tests/host, so that the whole wizard can be walked without an IBM i.

    demo.py prepare EXECUTABLE FOLDER
        FOLDER gets a copy of EXECUTABLE, "bin" with the release notes of the repository's bin/
        and a demo package (kormal-2.1.214.savf), and "log" (job logs of earlier runs stay).

    demo.py start FOLDER [--namespace] [--as-user NAME] [--info FILE] [-- COMMAND ...]
        Starts the host on port 22 of 127.0.0.1 (the installer always logs in on port 22), in a
        network namespace of its own when that port is taken here (or with --namespace), prints
        what to type on the log-in page, and runs FOLDER's installer there (or COMMAND, for a
        test that drives the installer itself). When that ends, crashes, or this process gets
        Ctrl+C, SIGTERM or SIGHUP, everything stops: the installer, the host's sshd and user,
        the state folder and the namespace. --as-user runs the installer as that user, --info
        writes the host, user and password as JSON to FILE (mode 0600).

`start` runs as root: sshd and useradd need it.
"""

import argparse
import ctypes
import json
import os
import pwd
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SIMHOST = ROOT / "tests" / "host" / "simhost.py"
MAKE_PACKAGE = ROOT / "tests" / "host" / "make_package.py"
PYTHON = "/usr/bin/python3"
# The version the release notes use as their example: the wizard's defaults come from it
# (KORM214, /brenmoor/korm214).
DEMO_VERSION = "2.1.214"
PROGRAM = "kormal-installer"
HOST = "127.0.0.1"
PORT = 22
STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
CLONE_NEWNET = 0x40000000


class DemoError(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# The demo installation folder


def prepare(executable, folder):
    """Lays out FOLDER as the installer ships: the executable, "bin" (the release notes and the
    package) and "log". The executable is copied, not linked: the program finds "bin" and "log"
    beside its own canonical path."""
    executable, folder = Path(executable), Path(folder)
    if not executable.is_file():
        raise DemoError(f"no installer at {executable}: build it first")
    folder.mkdir(parents=True, exist_ok=True)
    target = folder / PROGRAM
    temporary = folder / (PROGRAM + ".new")
    shutil.copy2(executable, temporary)
    temporary.replace(target)
    if (folder / "bin").is_symlink():
        (folder / "bin").unlink()
    shutil.rmtree(folder / "bin", ignore_errors=True)
    (folder / "bin").mkdir()
    for entry in (ROOT / "bin").iterdir():
        if entry.is_file():
            shutil.copy2(entry, folder / "bin" / entry.name)
    subprocess.run([PYTHON, str(MAKE_PACKAGE), str(folder / "bin" / f"kormal-{DEMO_VERSION}.savf"),
                    "--version", DEMO_VERSION], check=True)
    (folder / "log").mkdir(exist_ok=True)


# ---------------------------------------------------------------------------------------------
# Where the host can listen, and whether the installer's display can be reached from there


def loopback_port_free(port=PORT):
    with socket.socket() as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind((HOST, port))
        except OSError:
            return False
    return True


def is_socket(path):
    try:
        return stat.S_ISSOCK(os.stat(path).st_mode)
    except OSError:
        return False


def display_problem(environment, in_namespace, exists=is_socket):
    """None when the installer can reach a display with `environment`, else the text that tells
    the user why not. In a network namespace of its own only path sockets reach the user's
    display server: X11's abstract socket and TCP displays stay outside."""
    wayland = environment.get("WAYLAND_DISPLAY")
    backend = environment.get("GDK_BACKEND", "")
    if wayland and (not backend or backend.startswith("*") or "wayland" in backend):
        path = wayland if wayland.startswith("/") else os.path.join(
            environment.get("XDG_RUNTIME_DIR", ""), wayland)
        if exists(path):
            return None
    display = environment.get("DISPLAY", "")
    if not display:
        return ("No display: DISPLAY is not set. Start tools/run.sh from a desktop session, or "
                "set DISPLAY.")
    local = re.fullmatch(r"(?:unix)?:(\d+)(?:\.\d+)?", display)
    if local:
        path = f"/tmp/.X11-unix/X{local.group(1)}"
        if exists(path) or not in_namespace:
            return None
        return (f"The display {display} cannot be reached: the demo runs the installer in a "
                f"network namespace of its own, where X11 is reached through the socket {path} "
                f"only, and that socket does not exist (the display server listens on an "
                f"abstract socket only). Start the display server with its socket in "
                f"/tmp/.X11-unix, or free port {PORT} on {HOST} for the demo (without "
                f"--namespace): the installer always logs in on port {PORT}.")
    if not in_namespace:
        return None
    return (f"The display {display} is reached over TCP (as with ssh -X), which the demo's "
            f"network namespace of its own cannot reach. Start tools/run.sh from a local "
            f"desktop session (DISPLAY=:N), or free port {PORT} on {HOST} for the demo (without "
            f"--namespace): the installer always logs in on port {PORT}.")


def enter_network_namespace():
    """This process moves into a new network namespace with its loopback up; everything it
    starts from now on lives there. The namespace ends with the last process in it. Returns the
    new namespace's name (as /proc shows it)."""
    before = net_namespace()
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        raise DemoError(f"cannot make a network namespace: {os.strerror(ctypes.get_errno())}")
    entered = net_namespace()
    if not before or not entered or entered == before:
        raise DemoError("cannot make a network namespace: /proc does not show a new one")
    ip = shutil.which("ip", path=os.environ.get("PATH", "") + ":/usr/sbin:/usr/bin:/sbin:/bin")
    if not ip:
        raise DemoError("the command ip (package iproute2) is missing")
    subprocess.run([ip, "link", "set", "lo", "up"], check=True)
    return entered


def net_namespace(pid="self"):
    try:
        return os.readlink(f"/proc/{pid}/ns/net")
    except OSError:
        return None


def processes_in(namespace):
    """Processes in the network namespace `namespace` besides this one."""
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit() and int(entry.name) != os.getpid():
            if net_namespace(entry.name) == namespace:
                found.append(int(entry.name))
    return found


# ---------------------------------------------------------------------------------------------
# The run


class Stop(Exception):
    def __init__(self, signal_number):
        super().__init__(signal.Signals(signal_number).name)
        self.signal_number = signal_number


class Demo:
    def __init__(self, folder, command, as_user, info_file, namespace):
        self.folder = Path(folder).resolve()
        self.command = command
        self.user = pwd.getpwnam(as_user) if as_user else None
        self.info_file = info_file
        self.namespace = namespace
        self.port_taken = False
        # The network namespace this process made, once it is in it: the only one whose
        # processes it may end wholesale.
        self.own_namespace = None
        self.state = None
        self.program = None
        self.stop_signal = None
        self.interruptible = False

    # Signals are taken all the time, but raise only where waiting can safely be cut short:
    # a host that is half started is finished first, then stopped.
    def on_signal(self, signal_number, _frame):
        self.stop_signal = self.stop_signal or signal_number
        if self.interruptible:
            raise Stop(signal_number)

    def check_stop(self):
        if self.stop_signal:
            raise Stop(self.stop_signal)

    def program_environment(self):
        environment = {key: value for key, value in os.environ.items()
                       if not key.startswith("SUDO_")}
        if self.user:
            environment.update({"HOME": self.user.pw_dir, "USER": self.user.pw_name,
                                "LOGNAME": self.user.pw_name})
        # A known-hosts file of this run: the host has new keys every time, and the user's own
        # file stays untouched.
        environment["XDG_CONFIG_HOME"] = str(self.state / "config")
        return environment

    def run(self):
        before = {number: signal.signal(number, self.on_signal) for number in STOP_SIGNALS}
        try:
            return self.run_and_wait()
        except Stop as stop:
            print(f"\n{stop}: stopping the installer and the simulated host.", flush=True)
            return 128 + stop.signal_number
        finally:
            # A second Ctrl+C must not cut the clean-up short.
            for number in STOP_SIGNALS:
                signal.signal(number, signal.SIG_IGN)
            self.clean_up()
            for number, handler in before.items():
                signal.signal(number, handler)

    def run_and_wait(self):
        if self.namespace is None:
            self.namespace = self.port_taken = not loopback_port_free()
        if not self.command:
            program = self.folder / PROGRAM
            if not program.is_file():
                raise DemoError(f"no installer in {self.folder}: run demo.py prepare first")
            problem = display_problem(os.environ, self.namespace)
            if problem:
                raise DemoError(problem)
            self.command = [str(program)]
        if self.namespace:
            self.own_namespace = enter_network_namespace()
        elif not loopback_port_free():
            raise DemoError(f"port {PORT} on {HOST} is taken: start with --namespace")

        # The host's state folder holds this run's known-hosts file too, so that whoever stops
        # the host (this process or, when it was killed, the host's watcher) removes both.
        self.state = Path(tempfile.mkdtemp(prefix="kormal-demo-", dir="/var/tmp"))
        host = self.start_host()
        self.check_stop()
        config = self.state / "config"
        config.mkdir(mode=0o700)
        if self.user:
            os.chown(config, self.user.pw_uid, self.user.pw_gid)
        if self.info_file:
            self.write_info(host)
        self.tell(host)

        self.check_stop()
        self.program = subprocess.Popen(
            self.command, stdin=subprocess.DEVNULL, env=self.program_environment(),
            process_group=0, preexec_fn=die_with_parent, **self.user_options())
        self.interruptible = True
        self.check_stop()
        status = self.program.wait()
        self.interruptible = False
        if status < 0:
            print(f"The installer ended on {signal.Signals(-status).name}.", flush=True)
        return status if status >= 0 else 128 - status

    def start_host(self):
        # In a session of its own: Ctrl+C in the terminal must not cut the start short (a user
        # made but not yet recorded would stay); the stop comes after it.
        started = subprocess.run(
            [PYTHON, str(SIMHOST), "start", "--state", str(self.state), "--port", str(PORT),
             "--owner", str(os.getpid())],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True, start_new_session=True)
        if started.returncode != 0:
            raise DemoError("the simulated host did not start")
        return json.loads(started.stdout)

    def write_info(self, host):
        text = json.dumps({"host": HOST, "user": host["user"], "password": host["password"]})
        Path(self.info_file).unlink(missing_ok=True)
        descriptor = os.open(self.info_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(descriptor, "w") as file:
            file.write(text + "\n")

    def tell(self, host):
        if not self.namespace:
            where = f"on {HOST} port {PORT}"
        else:
            where = "in a network namespace of its own with the installer" + (
                f", as port {PORT} on {HOST} is taken here" if self.port_taken else "")
        print(f"""
The simulated IBM i host is running ({where}).
On the wizard's page 3, "IBM i login", type:

    Host / IP:  {HOST}
    User:       {host["user"]}
    Password:   {host["password"]}

The demo package is {self.folder / "bin" / f"kormal-{DEMO_VERSION}.savf"}; job logs go to
{self.folder / "log"}. The host stops when the installer ends (CLOSE on the last page, or
its last window closed) or on Ctrl+C here.
""", flush=True)

    def user_options(self):
        if not self.user:
            return {}
        return {"user": self.user.pw_uid, "group": self.user.pw_gid,
                "extra_groups": os.getgrouplist(self.user.pw_name, self.user.pw_gid)}

    def clean_up(self):
        if self.program and self.program.poll() is None:
            self.program.terminate()
            try:
                self.program.wait(10)
            except subprocess.TimeoutExpired:
                self.program.kill()
                self.program.wait()
        if self.program:
            # The web view's helper processes share the installer's process group; they end with
            # it, and any that has not is ended here.
            try:
                os.killpg(self.program.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.state:
            subprocess.run([PYTHON, str(SIMHOST), "stop", "--state", str(self.state)],
                           stdin=subprocess.DEVNULL)
        if self.state:
            shutil.rmtree(self.state, ignore_errors=True)
        if self.own_namespace:
            self.end_leftovers()

    def end_leftovers(self):
        """Ends whatever still runs in the namespace this process made (a helper that left the
        installer's process group), so that the namespace ends with this process."""
        if net_namespace() != self.own_namespace:
            return
        deadline = time.monotonic() + 10
        while (left := processes_in(self.own_namespace)) and time.monotonic() < deadline:
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.05)


def die_with_parent():
    """The installer ends when this process is killed outright (SIGKILL takes no clean-up)."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def main(argv=None):
    parser = argparse.ArgumentParser(description="The demo behind tools/run.sh.")
    commands = parser.add_subparsers(dest="command", required=True)
    prepare_parser = commands.add_parser("prepare")
    prepare_parser.add_argument("executable")
    prepare_parser.add_argument("folder")
    start_parser = commands.add_parser("start")
    start_parser.add_argument("folder")
    start_parser.add_argument("--namespace", action="store_const", const=True, default=None,
                              help="run in a network namespace of its own even when port 22 "
                                   "on 127.0.0.1 is free")
    start_parser.add_argument("--as-user", help="run the installer as this user")
    start_parser.add_argument("--info", help="write the host, user and password to this file")
    start_parser.add_argument("program", nargs=argparse.REMAINDER,
                              help="-- COMMAND ...: run this instead of the installer")
    arguments = parser.parse_args(argv)
    try:
        if arguments.command == "prepare":
            prepare(arguments.executable, arguments.folder)
            return 0
        if os.geteuid() != 0:
            raise DemoError("the simulated host needs root (sshd, useradd): run tools/run.sh as "
                            "root or as a user who may use sudo")
        command = arguments.program[1:] if arguments.program[:1] == ["--"] else arguments.program
        return Demo(arguments.folder, command, arguments.as_user, arguments.info,
                    arguments.namespace).run()
    except (DemoError, OSError, KeyError, subprocess.CalledProcessError) as error:
        print(f"demo: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
