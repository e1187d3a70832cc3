"""Start-up of a window program on a virtual display: time to its painted page and its memory.

A run starts the program on a display of this module's own, whose screen Xvfb keeps in a file. Its
time to the painted page is the time from exec to the last change of the screen before it stays
still for the settle time: the moment the window shows its page as it will stay. Its memory is read
then, over the program and every process it started (UI, web and network process): the resident
set (RSS), and the proportional set within the program's own processes ("own PSS": every physical
page that any of them maps counted once, whoever else maps it too). Plain PSS also splits the pages
shared with whatever else on the machine maps WebKit, and so swings with it.

The peer page: `copy_first_page` opens the program once through WebKitWebDriver, waits for its
first page to settle, and copies that page out (its HTML as it is shown, without scripts, and the
style sheets, fonts and images it loaded, at the same paths), so that a bare WebKitGTK window can
show the same page from files.
"""

import array
import base64
import mmap
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SETTLE = 2.5  # seconds without a change that count as settled
LIMIT = 30.0  # a run that has not settled by then has failed
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")
_ZERO = bytes(1 << 16)


class Display:
    """Xvfb on a free display number, its screen kept in a file of a folder of its own that this
    object maps. Every run gets a new one: nothing that a run left on a display (a client that
    holds the server, say) reaches the next."""

    def __init__(self, size="1024x800x24"):
        self.folder = tempfile.mkdtemp(prefix="kormal-display-")
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size, "-nolisten", "tcp",
             "-fbdir", self.folder], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.xvfb.kill()
            self.xvfb.wait()
            shutil.rmtree(self.folder)
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        with open(os.path.join(self.folder, "Xvfb_screen0"), "rb") as file:
            self.screen = mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)
        self.blank = self.screen[:]

    def close(self):
        self.screen.close()
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as file:
                fields = file.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    found, stack = [], [root]
    while stack:
        pid = stack.pop()
        found.append(pid)
        stack.extend(children.get(pid, []))
    return found


def rss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as file:
                for line in file:
                    if line.startswith("Rss:"):
                        total += int(line.split()[1])
        except OSError:
            continue
    return total


def own_pss_kib(pids):
    """The PSS of `pids` as if no other process mapped their pages: the resident physical pages
    that any of them maps, each counted once (read from /proc/PID/pagemap; needs root)."""
    frames = set()
    for pid in pids:
        try:
            with open(f"/proc/{pid}/maps") as file:
                ranges = [line.split()[0] for line in file if "[vsyscall]" not in line]
            pagemap = open(f"/proc/{pid}/pagemap", "rb", buffering=0)
        except OSError:
            continue
        with pagemap:
            for bounds in ranges:
                low, high = (int(value, 16) for value in bounds.split("-"))
                offset, end = low // PAGE_SIZE * 8, high // PAGE_SIZE * 8
                while offset < end:
                    try:
                        pagemap.seek(offset)
                        data = pagemap.read(min(len(_ZERO), end - offset))
                    except OSError:
                        break
                    if not data:
                        break
                    offset += len(data)
                    if data == _ZERO[:len(data)]:
                        continue
                    for entry in array.array("Q", data):
                        if entry >> 63:  # present
                            frames.add(entry & ((1 << 55) - 1))
    if not frames and pids:
        raise RuntimeError("pagemap gave no frames: own PSS needs root")
    return len(frames) * PAGE_SIZE // 1024


def rss_by_mapping(pids):
    """RSS KiB per (process, mapped file), "[anon]" for memory of no file; the processes are
    "UI" (the program's own), "web" and "network"."""
    counts = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as file:
                name = file.read().strip()
            with open(f"/proc/{pid}/smaps") as file:
                lines = file.readlines()
        except OSError:
            continue
        process = {"WebKitWebProces": "web", "WebKitNetworkPr": "network"}.get(name, "UI")
        mapping = "[anon]"
        for line in lines:
            fields = line.split()
            if not fields[0].endswith(":"):  # a mapping's header: range, mode, offset, ...
                mapping = fields[5] if len(fields) > 5 else "[anon]"
                if mapping.startswith("/memfd:"):
                    mapping = "/memfd:" + mapping.split(":")[1].split()[0]
            elif fields[0] == "Rss:":
                key = (process, mapping)
                counts[key] = counts.get(key, 0) + int(fields[1])
    return counts


def paint_run(command, detail=False):
    """Starts `command` on a display of its own, waits for its screen to settle, reads its memory
    and ends it. Gives (seconds to the painted page, RSS KiB, own PSS KiB), and with `detail` the
    RSS by mapping as a fourth item."""
    with Display() as display:
        screen = display.screen
        previous = display.blank
        last_change = None
        changes = 0
        start = time.monotonic()
        program = subprocess.Popen(command, env=dict(os.environ, DISPLAY=display.name),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        try:
            settled = False
            while time.monotonic() - start < LIMIT:
                frame = screen[:]
                now = time.monotonic()
                if frame != previous:
                    previous, last_change = frame, now
                    changes += 1
                elif last_change is not None and now - last_change >= SETTLE:
                    settled = True
                    break
                if program.poll() is not None:
                    break
                time.sleep(0.002)
            if not settled:
                last = "never" if last_change is None else f"last at {last_change - start:.1f} s"
                raise RuntimeError(f"{command[0]} did not paint a page that stayed within "
                                   f"{LIMIT:.0f} s ({changes} changes of the screen, {last}; "
                                   f"exit status {program.poll()})")
            pids = descendants(program.pid)
            result = (last_change - start, rss_kib(pids), own_pss_kib(pids))
            return result + (rss_by_mapping(pids),) if detail else result
        finally:
            end_group(program)


def end_group(program):
    """Ends the program and whatever it started: it leads a session of its own."""
    try:
        os.killpg(program.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        program.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(program.pid, signal.SIGKILL)
        program.wait()


# Runs in the program's page: waits until the page has stayed the same for a second with its fonts
# loaded, then hands back its HTML without scripts and every style sheet, font and image it
# loaded from its own origin (base64), keyed by path.
_COPY_SCRIPT = """
const done = arguments[arguments.length - 1];
(async () => {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  let last = '', same = 0;
  while (same < 10) {
    await sleep(100);
    const now = document.documentElement.outerHTML;
    same = now === last && document.readyState === 'complete' ? same + 1 : 0;
    last = now;
  }
  await document.fonts.ready;
  const page = document.documentElement.cloneNode(true);
  for (const script of page.querySelectorAll('script')) script.remove();
  const urls = new Set();
  for (const entry of performance.getEntriesByType('resource')) urls.add(entry.name);
  for (const sheet of document.styleSheets) if (sheet.href) urls.add(sheet.href);
  const files = {};
  for (const url of urls) {
    const parsed = new URL(url, location.href);
    if (parsed.origin !== location.origin || /\\.(js|html?)$/.test(parsed.pathname)) continue;
    const bytes = new Uint8Array(await (await fetch(parsed.href)).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    files[parsed.pathname] = btoa(text);
  }
  done({ path: location.pathname, html: '<!DOCTYPE html>\\n' + page.outerHTML, files });
})().catch((error) => done({ error: String(error) }));
"""


def copy_first_page(program, folder, repository):
    """Copies the first page that `program` paints into `folder`; gives the page's file:// URL and
    the list of files written."""
    sys.path.insert(0, os.path.join(repository, "tests", "ui"))
    import webdriver  # the tests' own small client

    env_display = os.environ.get("DISPLAY")
    display = Display()
    os.environ["DISPLAY"] = display.name
    try:
        with webdriver.Driver(program, ["--automation"]) as driver:
            # The start page moves on to the wizard's page: the copy is taken once the address
            # has stayed the same; a move during the copy starts it again.
            for attempt in range(20):
                url, same = None, 0
                while same < 10:
                    time.sleep(0.1)
                    now = driver.url()
                    same = same + 1 if now == url else 0
                    url = now
                try:
                    copy = driver.execute_async(_COPY_SCRIPT)
                    break
                except webdriver.WebDriverError:
                    if attempt == 19:
                        raise
    finally:
        display.close()
        if env_display is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = env_display
    if "error" in copy:
        raise RuntimeError("the first page could not be copied: " + copy["error"])
    written = []

    def write(path, data):
        target = os.path.join(folder, path.lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as file:
            file.write(data)
        written.append(path)
        return target

    for path, data in copy["files"].items():
        write(path, base64.b64decode(data))
    page = write(copy["path"], copy["html"].encode())
    return "file://" + page, written
