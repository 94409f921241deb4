"""Headless Chromium driven through its DevTools protocol on a pipe
(--remote-debugging-pipe: JSON commands ending in NUL written to its file
descriptor 3, answers and events read from 4), so the tests need no package
beyond the browser. A profile of its own, nothing in the background, every
host name unresolvable and, where a network namespace of its own can be
had, no network at all: the pages are opened from disk and fetch nothing.
Every wait is bounded and says what it waited for when it runs out.

    with Chromium() as browser:
        page = browser.open("/path/page.html", width=800)
        page.evaluate("document.title")
"""
import base64
import json
import os
import select
import shutil
import subprocess
import tempfile
import time


class BrowserFailure(Exception):
    pass


def _network_isolation():
    """unshare -n when this machine lets us have a network namespace."""
    try:
        ok = subprocess.run(["unshare", "-n", "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        ok = False
    return ["unshare", "-n"] if ok else []


class Chromium:
    def __init__(self, timeout=90):
        self.timeout = timeout
        browser = shutil.which("chromium")
        if browser is None:
            raise BrowserFailure("chromium is not installed: scripts/setup --tests installs it")
        self.profile = tempfile.mkdtemp(prefix="ktr-chromium.")
        args = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + self.profile, "--host-resolver-rules=MAP * ~NOTFOUND",
                "--remote-debugging-pipe", "about:blank"]
        # Chromium's sandbox refuses to start as root; only then is it off.
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        commands_read, self.commands = os.pipe()
        self.answers, answers_write = os.pipe()
        # The browser reads file descriptor 3 and writes 4: a shell moves the
        # two pipe ends there, whatever numbers they have here.
        launcher = ["sh", "-c", 'r=$1 w=$2; shift 2; exec "$@" 3<&"$r" 4>&"$w"', "sh",
                    str(commands_read), str(answers_write)]
        self.log = open(self.profile + ".log", "wb")
        self.process = subprocess.Popen(_network_isolation() + launcher + args, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log, pass_fds=(commands_read, answers_write))
        os.close(commands_read)
        os.close(answers_write)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def log_tail(self):
        try:
            with open(self.profile + ".log", "rb") as f:
                return f.read()[-3000:].decode("utf-8", "replace")
        except OSError:
            return ""

    def _message(self, deadline, waiting_for):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BrowserFailure("no answer from Chromium within %d s (waiting for %s)" % (self.timeout, waiting_for))
            ready, _, _ = select.select([self.answers], [], [], left)
            if ready:
                chunk = os.read(self.answers, 1 << 20)
                if not chunk:
                    raise BrowserFailure("Chromium ended (waiting for %s):\n%s" % (waiting_for, self.log_tail()))
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=None):
        self.next_id += 1
        command = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            command["sessionId"] = session
        os.write(self.commands, json.dumps(command).encode() + b"\0")
        deadline = time.monotonic() + self.timeout
        while True:
            message = self._message(deadline, method)
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise BrowserFailure("%s failed: %s" % (method, message["error"]))
                return message.get("result", {})
            self.events.append(message)

    def wait_event(self, method, session, since):
        """The first event `method` of the session after self.events[since]."""
        deadline = time.monotonic() + self.timeout
        at = since
        while True:
            while at < len(self.events):
                event = self.events[at]
                at += 1
                if event.get("method") == method and event.get("sessionId") == session:
                    return event
            self.events.append(self._message(deadline, method))

    def open(self, path, width, height=900, dark=False, media=""):
        """A new tab of the given window size showing the file at path, loaded."""
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        page = Page(self, session)
        for domain in ("Page", "Runtime", "Log"):
            page.send(domain + ".enable")
        page.resize(width, height)
        page.media(dark=dark, media=media)
        since = len(self.events)
        page.send("Page.navigate", {"url": "file://" + os.path.abspath(path)})
        self.wait_event("Page.loadEventFired", session, since)
        return page

    def close(self):
        try:
            if self.process.poll() is None:
                os.write(self.commands, json.dumps({"id": 0, "method": "Browser.close"}).encode() + b"\0")
                self.process.wait(timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait(timeout=30)
        for fd in (self.commands, self.answers):
            try:
                os.close(fd)
            except OSError:
                pass
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)
        try:
            os.remove(self.profile + ".log")
        except OSError:
            pass


class Page:
    def __init__(self, browser, session):
        self.browser = browser
        self.session = session

    def send(self, method, params=None):
        return self.browser.send(method, params, self.session)

    def resize(self, width, height=900):
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})

    def media(self, dark=False, media=""):
        self.send("Emulation.setEmulatedMedia",
                  {"media": media, "features": [{"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]})

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            what = details.get("exception", {}).get("description") or details.get("text")
            raise BrowserFailure("the page's %r threw %s" % (expression.strip().split("\n")[0][:60], what))
        return result["result"].get("value")

    def click(self, selector):
        """A real click (mouse events, as a reader's) in the middle of the element."""
        box = self.evaluate("(() => { const e = document.querySelector(%s); if (!e) return null; e.scrollIntoView("
                            "{block: 'center'}); const r = e.getBoundingClientRect(); return [r.x + r.width / 2, "
                            "r.y + r.height / 2]; })()" % json.dumps(selector))
        if box is None:
            raise BrowserFailure("nothing on the page matches %s" % selector)
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent",
                      {"type": kind, "x": box[0], "y": box[1], "button": "left", "clickCount": 1})

    def type(self, selector, text):
        """Clicks into a field, selects what it holds and types text over it, as a reader would."""
        self.click(selector)
        self.evaluate("document.querySelector(%s).select()" % json.dumps(selector))
        self.send("Input.insertText", {"text": text})

    def pdf(self):
        data = self.send("Page.printToPDF", {"printBackground": False, "preferCSSPageSize": True})["data"]
        return base64.b64decode(data)

    def screenshot(self, full=True):
        params = {"format": "png"}
        if full:
            size = self.evaluate("[document.documentElement.scrollWidth, document.documentElement.scrollHeight]")
            params["clip"] = {"x": 0, "y": 0, "width": size[0], "height": size[1], "scale": 1}
            params["captureBeyondViewport"] = True
        return base64.b64decode(self.send("Page.captureScreenshot", params)["data"])

    def console_problems(self):
        """What the page logged as an error or a violation of its content policy."""
        problems = []
        for event in self.browser.events:
            if event.get("sessionId") != self.session:
                continue
            if event.get("method") == "Log.entryAdded" and event["params"]["entry"]["level"] == "error":
                problems.append(event["params"]["entry"]["text"])
            if event.get("method") == "Runtime.exceptionThrown":
                problems.append(event["params"]["exceptionDetails"].get("text", "an exception"))
        return problems
