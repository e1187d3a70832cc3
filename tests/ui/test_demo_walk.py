"""The run command's demo walked as a newcomer walks it.

`DemoWalk` does what tools/run.sh does after the build: tools/demo.py lays out the installer in
a demo folder and starts it beside the simulated IBM i host, here with `Newcomer` in place of the
installer. `Newcomer` starts the installer through WebKitWebDriver and walks the wizard with the
host, user and password the demo hands out, to "Complete" and the job log. Then nothing of the
host may be left. Screenshots of every page go to KORMAL_SCREENSHOTS (demo-*.png).
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path
from types import SimpleNamespace

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
DEMO = ROOT / "tools" / "demo.py"
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(ROOT / "tools"))

import demo  # noqa: E402
from test_wizard import SYSTEM_PYTHON, VERSION, Wizard, forward  # noqa: E402
from webdriver import WebDriverError  # noqa: E402

# What DemoWalk hands to Newcomer: the demo folder, the demo's info file, and where Newcomer
# writes what it saw (its network namespace, the host's state folder, the job log).
FOLDER, INFO, SEEN = "KORMAL_DEMO_FOLDER", "KORMAL_DEMO_INFO", "KORMAL_DEMO_SEEN"
JOB_LOG = re.compile(r"joblog-[^/]+\.pdf")


@unittest.skipUnless(os.environ.get(INFO), "runs as the demo's command (see DemoWalk)")
class Newcomer(unittest.TestCase):
    """Pages 1 to 7 as the demo's own words lead a newcomer through them."""

    def see(self, **what):
        path = Path(os.environ[SEEN])
        seen = json.loads(path.read_text()) if path.exists() else {}
        seen.update(what)
        path.write_text(json.dumps(seen))

    def test_walk_to_the_job_log(self):
        folder = Path(os.environ[FOLDER])
        info = json.loads(Path(os.environ[INFO]).read_text())
        self.see(net=demo.net_namespace(), state=str(Path(os.environ["XDG_CONFIG_HOME"]).parent))
        w = Wizard(self, prepared=folder)
        d = w.d

        self.assertEqual(w.state()["version"], f"Version: {VERSION}")
        w.shot("demo-1-welcome.png")
        w.click("#button-next")
        w.wait_page(2)
        w.click("#licenceAgree")
        w.shot("demo-2-licence.png")
        w.click("#button-next")
        w.wait_page(3)
        w.log_in(SimpleNamespace(user=info["user"], password=info["password"]),
                 address=info["host"])
        w.shot("demo-3-login.png")

        # Page 4 as it comes, but for the one choice that it leaves open: the server.
        w.wait_page(4, timeout=90)
        w.settle()
        self.assertEqual(w.options("ravelint_libl")["value"], "RAVELINT")
        w.choose("tessivane_server_id", "TESSIVANE")
        self.assertEqual(forward(w.state()), (False, False))
        w.shot("demo-4-choices.png")
        w.click("#button-next")

        # Page 5 with the defaults of the demo package's version; INSTALL.
        state = w.wait_page(5)
        self.assertEqual(state["next"]["label"], "INSTALL")
        self.assertEqual(w.values("kormal_ifs", "kormal_libl"), ["/brenmoor/korm214", "KORM214"])
        w.shot("demo-5-confirm.png")
        w.click("#button-next")
        w.wait_page(6)
        w.wait_until("the installation to end", "['Complete', 'Error'].includes("
                     "document.getElementById('install-status').textContent)", timeout=240)
        log = d.execute("const box = document.getElementById('listbox');"
                        "return {text: box.innerText, errors: [...box.querySelectorAll("
                        "'span.error')].map(s => s.textContent)};")
        w.shot("demo-6-installation.png")
        self.assertEqual(d.execute("return document.getElementById('install-status')"
                                   ".textContent"), "Complete", log["text"])
        self.assertEqual(log["errors"], [])
        self.assertTrue(log["text"].rstrip().endswith("Installation complete"), log["text"])

        # Page 7, and DISPLAY LOG: the job log fetched into "log" opens in a window.
        w.click("#button-next")
        state = w.wait_page(7)
        self.assertEqual(state["back"]["label"], "DISPLAY LOG")
        w.shot("demo-7-complete.png")
        main = d.window_handle()
        w.click("#button-prev")
        d.wait_for("the job-log window", lambda: len(d.window_handles()) == 2 and
                   w.window_for(lambda url: url.startswith("file:")))
        logs = [name for name in os.listdir(folder / "log") if JOB_LOG.fullmatch(name)]
        self.assertEqual(len(logs), 1, logs)
        self.assertEqual(d.url(), (folder / "log" / logs[0]).as_uri())
        self.assertTrue((folder / "log" / logs[0]).read_bytes().startswith(b"%PDF-"))
        self.see(job_log=logs[0])

        # The web view shows a PDF through its viewer in a frame: the page's text, once drawn.
        # The window's document is replaced while the PDF loads; commands may fail meanwhile.
        def drawn_text():
            try:
                d.switch_to_top()
                d.switch_to_frame("iframe")
                return d.execute("return document.querySelector('.textLayer')?.textContent")
            except WebDriverError:
                return None

        d.wait_for("the job log to be drawn",
                   lambda: f"Kormal {VERSION} installed." in (drawn_text() or ""), timeout=60)
        self.assertTrue(drawn_text().startswith("Job log of the Kormal installation"))
        w.shot("demo-8-job-log.png")
        d.switch_to_top()
        d.close_window()
        d.switch_to(main)


@unittest.skipUnless(os.geteuid() == 0, "the simulated host runs as root")
class DemoWalk(unittest.TestCase):
    def test_walk_leaves_nothing(self):
        work = Path(tempfile.mkdtemp(prefix="kormal-demo-walk-", dir="/var/tmp"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(work)])
        folder, info, seen = work / "demo", work / "info.json", work / "seen.json"
        subprocess.run([SYSTEM_PYTHON, str(DEMO), "prepare", os.environ["KORMAL_BINARY"],
                        str(folder)], check=True, stdin=subprocess.DEVNULL)
        environment = dict(os.environ, **{FOLDER: str(folder), INFO: str(info),
                                          SEEN: str(seen)})
        # Port 22 may be free here: the namespace is asked for, so that nothing else on the
        # machine can answer the log-in.
        run = subprocess.run(
            [SYSTEM_PYTHON, str(DEMO), "start", "--namespace", "--info", str(info), str(folder),
             "--", sys.executable, "-B", "-m", "unittest", "-v", f"{__name__}.Newcomer"],
            cwd=HERE, env=environment, stdin=subprocess.DEVNULL, capture_output=True,
            text=True, timeout=400)
        output = run.stdout + run.stderr
        self.assertEqual(run.returncode, 0, output)
        self.assertIn("Ran 1 test", run.stderr)
        self.assertNotIn("skipped", run.stderr)
        host = json.loads(info.read_text())
        for line in [f"Host / IP:  {host['host']}", f"User:       {host['user']}",
                     f"Password:   {host['password']}"]:
            self.assertIn(line, run.stdout)
        saw = json.loads(seen.read_text())
        self.assertTrue((folder / "log" / saw["job_log"]).is_file())
        self.assertNotEqual(saw["net"], demo.net_namespace())
        self.assertEqual(self.left_of(host["user"], saw), [])

    @staticmethod
    def left_of(user, saw, within=10):
        """What is left of the demo's host once the demo has ended: its user, its state folder,
        processes in the demo's namespace or of the state folder (the host's sshd and watcher)."""
        deadline = time.monotonic() + within
        while True:
            left = []
            if subprocess.run(["getent", "passwd", user],
                              stdout=subprocess.DEVNULL).returncode == 0:
                left.append(f"user {user}")
            if Path(saw["state"]).exists():
                left.append(f"folder {saw['state']}")
            for entry in Path("/proc").iterdir():
                if not entry.name.isdigit():
                    continue
                try:
                    command = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(
                        errors="replace")
                except OSError:
                    continue
                if demo.net_namespace(entry.name) == saw["net"] or saw["state"] in command:
                    left.append(f"process {entry.name}: {command}")
            if not left or time.monotonic() > deadline:
                return left
            time.sleep(0.1)


if __name__ == "__main__":
    unittest.main()
