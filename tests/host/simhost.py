#!/usr/bin/python3
"""Starts and controls the simulated IBM i host: a real OpenSSH server on loopback, in a PID and
mount namespace of its own (with a private /tmp), and a test user whose PATH finds the fake
`system`.

    simhost.py start --state DIR [--port N] [--no-home] [--catalogue FILE] [--owner PID]
        prints one JSON line: {"port": N, "user": "...", "password": "...", "state": "..."}
    simhost.py stop --state DIR            ends every process, removes the user and DIR
    simhost.py kill-sessions --state DIR   every session process dies; the listener stays
    simhost.py freeze --state DIR          every session process stops (SIGSTOP)
    simhost.py thaw --state DIR            ... and goes on (SIGCONT)
    simhost.py rekey --state DIR           new host keys; the listener restarts on its port
    simhost.py kill-sshd --state DIR       sshd dies whole: the listener and every session
    simhost.py restart --state DIR         sshd starts again on its port (what ran of it ends)

With --owner, a watcher stops the host when process PID ends (a test killed on a time-out).

Runs as root. The password is made per host and only printed by `start`.
"""

import argparse
import fcntl
import json
import os
import secrets
import select
import shutil
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import qzdfmdb2  # noqa: E402

# OpenSSH's server, unpacked from Debian's openssh-server package by tools/setup.sh and never
# installed, so that no system service comes with it (tools/unpack_sshd.sh).
SSHD_LINK = Path("/var/cache/kormal/openssh-server")
HOST_FILES = ["system", "scp", "slow_scp.py", "fakeibmi.py", "qzdfmdb2.py"]
USER_LOCK = "/run/lock/kormal-simhost-users.lock"
READY_SECONDS = 20


class HostError(Exception):
    pass


def run(arguments, **options):
    result = subprocess.run(arguments, capture_output=True, text=True, **options)
    if result.returncode != 0:
        raise HostError(f"{arguments[0]} failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout


# ---------------------------------------------------------------------------------------------
# State folder


def prepare_state(state, catalogue, owner=None):
    """Lays out the host's files: bin/ (the fake IBM i), qsys/ (libraries), log/, tmp/ (the
    host's /tmp) and an empty knobs.json. `owner` (uid, gid) gets what the host writes."""
    state = Path(state)
    state.mkdir(parents=True, exist_ok=True)
    state.chmod(0o755)
    (state / "bin").mkdir(exist_ok=True)
    for name in HOST_FILES:
        shutil.copy(HERE / name, state / "bin" / name)
    for name in ("system", "scp"):
        (state / "bin" / name).chmod(0o755)
    for name in ("qsys", "log", "tmp"):
        (state / name).mkdir(exist_ok=True)
    (state / "tmp").chmod(0o1777)
    write_knobs(state, {})
    build_catalogue(state / "qsys", catalogue)
    if owner:
        for name in ("qsys", "log"):
            for folder, _, files in os.walk(state / name):
                os.chown(folder, *owner)
                for file in files:
                    os.chown(os.path.join(folder, file), *owner)


def build_catalogue(qsys, catalogue):
    """{"LIB": {"svr00": [row, ...]}, "LIB2": {}}: one library per key, `svr00` when given."""
    if not isinstance(catalogue, dict):
        raise HostError("the catalogue must be a JSON object of libraries")
    for library, content in catalogue.items():
        (Path(qsys) / f"{library.upper()}.LIB").mkdir(parents=True, exist_ok=True)
        rows = (content or {}).get("svr00") if isinstance(content, dict) else None
        if rows is not None:
            try:
                qzdfmdb2.create_server_table(qsys, library, rows)
            except ValueError as error:
                raise HostError(str(error))


def write_knobs(state, knobs):
    path = Path(state) / "knobs.json"
    temporary = path.with_suffix(".tmp")
    temporary.write_text(json.dumps(knobs))
    temporary.chmod(0o644)
    temporary.replace(path)


def read_info(state):
    try:
        return json.loads((Path(state) / "host.json").read_text())
    except (OSError, ValueError):
        raise HostError(f"no simulated host in {state}")


def write_info(state, info):
    (Path(state) / "host.json").write_text(json.dumps(info))


# ---------------------------------------------------------------------------------------------
# The test user


class UserLock:
    """useradd and userdel of hosts that start in parallel would fight over /etc/passwd."""

    def __enter__(self):
        os.makedirs(os.path.dirname(USER_LOCK), exist_ok=True)
        self.file = open(USER_LOCK, "w")
        fcntl.flock(self.file, fcntl.LOCK_EX)

    def __exit__(self, *_):
        self.file.close()


def create_user(no_home):
    name = "kh" + secrets.token_hex(4)
    password = secrets.token_urlsafe(18)
    with UserLock():
        run(["useradd", "-M" if no_home else "-m", "-d", f"/home/{name}", "-s", "/bin/sh", name])
        # chpasswd reads the password from standard input: it never shows up in a process list.
        subprocess.run(["chpasswd"], input=f"{name}:{password}\n", text=True, check=True,
                       capture_output=True)
    return name, password


def remove_user(name):
    with UserLock():
        subprocess.run(["userdel", "-f", name], capture_output=True)
    shutil.rmtree(f"/home/{name}", ignore_errors=True)


# ---------------------------------------------------------------------------------------------
# OpenSSH


def make_host_keys(state):
    keys = Path(state) / "ssh"
    keys.mkdir(mode=0o700, exist_ok=True)
    for kind in ("ed25519", "ecdsa"):
        key = keys / f"ssh_host_{kind}_key"
        for old in (key, key.with_suffix(".pub")):
            if old.exists():
                old.unlink()
        run(["ssh-keygen", "-q", "-t", kind, "-N", "", "-C", "simhost", "-f", str(key)])
        key.chmod(0o600)


def sshd_folder():
    """The unpacked package, the link resolved once per host: a host runs one sshd throughout,
    also when set-up points the link elsewhere meanwhile."""
    folder = SSHD_LINK.resolve()
    if not os.access(folder / "usr" / "sbin" / "sshd", os.X_OK):
        raise HostError(f"the simulated host's sshd is not at {SSHD_LINK}/usr/sbin/sshd: "
                        "run tools/setup.sh")
    return folder


def write_sshd_config(state, port, user, sshd):
    state = Path(state)
    config = f"""\
Port {port}
ListenAddress 127.0.0.1
HostKey {state}/ssh/ssh_host_ed25519_key
HostKey {state}/ssh/ssh_host_ecdsa_key
PidFile {state}/ssh/sshd.pid
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication no
AuthorizedKeysFile none
PermitRootLogin no
AllowUsers {user}
PrintMotd no
PrintLastLog no
X11Forwarding no
AllowTcpForwarding no
SetEnv PATH={state}/bin:/usr/local/bin:/usr/bin:/bin
Subsystem sftp /usr/lib/openssh/sftp-server
ModuliFile {sshd}/etc/ssh/moduli
"""
    path = state / "ssh" / "sshd_config"
    path.write_text(config)
    return path


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def children(pid):
    try:
        return [int(p) for p in Path(f"/proc/{pid}/task/{pid}/children").read_text().split()]
    except OSError:
        return []


def alive(pid):
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
        return state != "Z"
    except (OSError, IndexError):
        return False


def namespace_of(pid):
    try:
        return os.readlink(f"/proc/{pid}/ns/pid")
    except OSError:
        return None


def launch_sshd(state, config, sshd):
    """sshd as the first process of a new PID namespace, with the state's tmp/ as /tmp."""
    log = open(Path(state) / "sshd.log", "ab")
    script = 'mount --bind "$1" /tmp && exec "$2" -D -e -f "$3"'
    process = subprocess.Popen(
        ["unshare", "--pid", "--fork", "--mount-proc", "--propagation", "private",
         "sh", "-c", script, "sh", str(Path(state) / "tmp"), str(Path(sshd) / "usr" / "sbin" / "sshd"), str(config)],
        stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    log.close()
    return process.pid


def banner_ready(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as connection:
            return connection.recv(64).startswith(b"SSH-2.0-")
    except OSError:
        return False


def wait_ready(state, launcher, port):
    """Waits until sshd has written its pid file and answers with its banner."""
    pid_file = Path(state) / "ssh" / "sshd.pid"
    deadline = time.monotonic() + READY_SECONDS
    while time.monotonic() < deadline:
        if not alive(launcher):
            return False
        if pid_file.exists() and banner_ready(port):
            return True
        time.sleep(0.02)
    raise HostError(f"sshd did not answer on port {port} within {READY_SECONDS} s")


def log_tail(state):
    try:
        return (Path(state) / "sshd.log").read_text(errors="replace")[-2000:]
    except OSError:
        return ""


def namespace_init(launcher):
    for _ in range(500):
        found = children(launcher)
        if found:
            return found[0]
        time.sleep(0.01)
    raise HostError("the host's namespace did not start")


def process_start_time(pid):
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[19]
    except (OSError, IndexError):
        return None


def start_watch(state, owner):
    """A watcher that stops the host when `owner` ends, also when a test is killed before it
    could stop its host itself."""
    watcher = subprocess.Popen(
        [sys.executable, str(HERE / "simhost.py"), "watch", "--state", str(state), "--owner",
         str(owner), "--owner-start", process_start_time(owner) or ""],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    return watcher.pid


def watch(state, owner, owner_start):
    try:
        descriptor = os.pidfd_open(owner)
    except OSError:
        descriptor = None
    if descriptor is not None and process_start_time(owner) == owner_start:
        select.select([descriptor], [], [])  # readable once the owner has ended
    stop(state, from_watcher=True)


def start(state, port, no_home, catalogue, owner=None):
    state = Path(state).resolve()
    if state == Path("/tmp") or Path("/tmp") in state.parents:
        raise HostError("the state folder must not lie under /tmp: the host has a /tmp of its own")
    if state.exists() and any(state.iterdir()):
        raise HostError(f"the state folder {state} is not empty")
    sshd = str(sshd_folder())
    name, password = create_user(no_home)
    info = {"user": name, "no_home": no_home, "sshd": sshd}
    state.mkdir(parents=True, exist_ok=True)
    write_info(state, info)
    failed = True
    try:
        ids = (int(run(["id", "-u", name])), int(run(["id", "-g", name])))
        prepare_state(state, catalogue, ids)
        if owner:
            info["watcher"] = start_watch(state, owner)
            write_info(state, info)
        make_host_keys(state)
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        for attempt in range(5):
            chosen = port or free_port()
            config = write_sshd_config(state, chosen, name, info["sshd"])
            launcher = launch_sshd(state, config, info["sshd"])
            info.update({"port": chosen, "launcher": launcher})
            write_info(state, info)
            init = namespace_init(launcher)
            info.update({"init": init, "namespace": namespace_of(init)})
            write_info(state, info)
            if wait_ready(state, launcher, chosen):
                break
            if port or "Address already in use" not in log_tail(state):
                raise HostError("sshd ended at start:\n" + log_tail(state))
        else:
            raise HostError("no free port for sshd:\n" + log_tail(state))
        failed = False
    finally:
        if failed:
            stop(state)
    return {"port": info["port"], "user": name, "password": password, "state": str(state)}


# ---------------------------------------------------------------------------------------------
# Control


def session_processes(info):
    """Every process in the host's namespace except its first, the listener."""
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit() and int(entry.name) != info.get("init"):
            if namespace_of(entry.name) == info.get("namespace"):
                found.append(int(entry.name))
    return found


def signal_sessions(state, signal_number):
    info = read_info(state)
    # Sessions may fork while we look: go round until a pass finds nothing new.
    seen = set()
    for _ in range(20):
        fresh = [pid for pid in session_processes(info) if pid not in seen]
        if not fresh:
            break
        for pid in fresh:
            try:
                os.kill(pid, signal_number)
            except ProcessLookupError:
                pass
        seen.update(fresh)
    if signal_number == signal.SIGKILL:
        deadline = time.monotonic() + 10
        while session_processes(info) and time.monotonic() < deadline:
            time.sleep(0.01)


def rekey(state):
    info = read_info(state)
    make_host_keys(state)
    pid_file = Path(state) / "ssh" / "sshd.pid"
    pid_file.unlink(missing_ok=True)
    # SIGHUP makes sshd execute itself again: it reads its keys anew and listens on the same
    # port; sessions that are open stay.
    os.kill(info["init"], signal.SIGHUP)
    if not wait_ready(state, info["launcher"], info["port"]):
        raise HostError("sshd ended at rekey:\n" + log_tail(state))


def end_sshd(info):
    """Every process of the host ends: the listener and every session."""
    init, launcher = info.get("init"), info.get("launcher")
    if init and namespace_of(init) == info.get("namespace"):
        # The namespace's first process takes every other process of it along.
        os.kill(init, signal.SIGCONT)
        os.kill(init, signal.SIGKILL)
    if launcher:
        try:
            os.kill(launcher, signal.SIGKILL)
        except ProcessLookupError:
            pass
        deadline = time.monotonic() + 10
        while alive(launcher) and time.monotonic() < deadline:
            time.sleep(0.01)


def restart(state):
    """sshd anew on the host's port, with its keys, user and files; what ran of it ends first."""
    info = read_info(state)
    end_sshd(info)
    (Path(state) / "ssh" / "sshd.pid").unlink(missing_ok=True)
    launcher = launch_sshd(state, Path(state) / "ssh" / "sshd_config", info["sshd"])
    info["launcher"] = launcher
    write_info(state, info)
    init = namespace_init(launcher)
    info.update({"init": init, "namespace": namespace_of(init)})
    write_info(state, info)
    if not wait_ready(state, launcher, info["port"]):
        raise HostError("sshd ended at restart:\n" + log_tail(state))


def stop(state, from_watcher=False):
    state = Path(state)
    try:
        info = read_info(state)
    except HostError:
        info = {}
    if info.get("watcher") and not from_watcher:
        try:
            os.kill(info["watcher"], signal.SIGKILL)
        except ProcessLookupError:
            pass
    end_sshd(info)
    if info.get("user"):
        remove_user(info["user"])
    shutil.rmtree(state, ignore_errors=True)


def main(argv=None):
    parser = argparse.ArgumentParser(description="The simulated IBM i host.")
    commands = parser.add_subparsers(dest="command", required=True)
    start_parser = commands.add_parser("start")
    start_parser.add_argument("--state", required=True)
    start_parser.add_argument("--port", type=int, default=0)
    start_parser.add_argument("--no-home", action="store_true")
    start_parser.add_argument("--catalogue", default=str(HERE / "catalogue.json"))
    start_parser.add_argument("--owner", type=int, help="stop the host when this process ends")
    watch_parser = commands.add_parser("watch")
    watch_parser.add_argument("--state", required=True)
    watch_parser.add_argument("--owner", type=int, required=True)
    watch_parser.add_argument("--owner-start", default="")
    for name in ("stop", "kill-sessions", "freeze", "thaw", "rekey", "kill-sshd",
                 "restart"):
        commands.add_parser(name).add_argument("--state", required=True)
    arguments = parser.parse_args(argv)
    try:
        if arguments.command == "start":
            with open(arguments.catalogue, encoding="utf-8") as file:
                catalogue = json.load(file)
            print(json.dumps(start(arguments.state, arguments.port, arguments.no_home,
                                   catalogue, arguments.owner)), flush=True)
        elif arguments.command == "watch":
            watch(arguments.state, arguments.owner, arguments.owner_start)
        elif arguments.command == "stop":
            stop(arguments.state)
        elif arguments.command == "kill-sessions":
            signal_sessions(arguments.state, signal.SIGKILL)
        elif arguments.command == "freeze":
            signal_sessions(arguments.state, signal.SIGSTOP)
        elif arguments.command == "thaw":
            signal_sessions(arguments.state, signal.SIGCONT)
        elif arguments.command == "rekey":
            rekey(arguments.state)
        elif arguments.command == "kill-sshd":
            end_sshd(read_info(arguments.state))
        elif arguments.command == "restart":
            restart(arguments.state)
    except (HostError, OSError, ValueError, subprocess.CalledProcessError) as error:
        print(f"simhost: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
