"""A small W3C WebDriver client for WebKitWebDriver, on the standard library only."""

import base64
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request


# The key of an element reference in the W3C protocol.
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(Exception):
    pass


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


class Driver:
    """Starts WebKitWebDriver and one session that runs `binary` with `args`."""

    def __init__(self, binary, args=(), log_path=None, env=None):
        self.port = free_port()
        self.log = open(log_path, "ab") if log_path else subprocess.DEVNULL
        # The program inherits the driver's environment.
        self.process = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"],
            stdout=self.log, stderr=subprocess.STDOUT, env=env)
        self.base = f"http://127.0.0.1:{self.port}"
        self.session = None
        deadline = time.monotonic() + 20
        while True:
            try:
                self._request("GET", "/status")
                break
            except (urllib.error.URLError, ConnectionError):
                if time.monotonic() > deadline or self.process.poll() is not None:
                    self.close()
                    raise WebDriverError("WebKitWebDriver did not start")
                time.sleep(0.05)
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": os.path.abspath(binary), "args": list(args)},
            "timeouts": {"script": 60000, "pageLoad": 60000, "implicit": 0},
        }}}
        try:
            self.session = self._request("POST", "/session", capabilities)["sessionId"]
        except Exception:
            self.close()
            raise

    def _request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=120) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            raise WebDriverError(f"{method} {path}: {error.read().decode(errors='replace')}")

    def call(self, method, path, body=None):
        return self._request(method, f"/session/{self.session}{path}", body)

    # Commands used by the tests.
    def url(self):
        return self.call("GET", "/url")

    def get(self, url):
        self.call("POST", "/url", {"url": url})

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """`script` ends by calling its last argument, `done`, with the result."""
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)})

    def find(self, css_selector):
        """The id of the first element that matches."""
        element = self.call("POST", "/element", {"using": "css selector", "value": css_selector})
        return next(iter(element.values()))

    def click(self, css_selector):
        """Clicks the first element that matches, as a user would."""
        self.call("POST", f"/element/{self.find(css_selector)}/click", {})

    def send_keys(self, css_selector, text):
        """Types `text` into the first element that matches, as a user would."""
        self.call("POST", f"/element/{self.find(css_selector)}/value", {"text": text})

    def actions(self, *sources):
        """Performs input sources of the W3C actions API, then releases whatever they hold."""
        self.call("POST", "/actions", {"actions": list(sources)})
        self.call("DELETE", "/actions")

    def window_handles(self):
        return self.call("GET", "/window/handles")

    def window_handle(self):
        return self.call("GET", "/window")

    def switch_to(self, handle):
        self.call("POST", "/window", {"handle": handle})

    def switch_to_frame(self, css_selector):
        """Commands go to the document of the first frame that matches."""
        self.call("POST", "/frame", {"id": {ELEMENT: self.find(css_selector)}})

    def switch_to_top(self):
        self.call("POST", "/frame", {"id": None})

    def close_window(self):
        return self.call("DELETE", "/window")

    def screenshot(self, path):
        with open(path, "wb") as file:
            file.write(base64.b64decode(self.call("GET", "/screenshot")))

    def wait_for(self, what, condition, timeout=30):
        """Polls `condition` until it gives a true value, which it returns."""
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}")
            time.sleep(0.05)

    def close(self):
        if self.session:
            try:
                self._request("DELETE", f"/session/{self.session}")
            except Exception:
                pass
            self.session = None
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.log is not subprocess.DEVNULL:
            self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
