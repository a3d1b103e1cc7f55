"""Fixtures that run the real vantrel-gui under Xvfb with a fresh HOME."""
import os
import re
import select
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

GUI = os.environ.get("VANTREL_GUI", "")
# The lock file the application takes when VANTREL_LOCK_PATH names none. Shared by
# every copy on the machine, so only the test of this default uses it.
FIXED_LOCK_PATH = Path("/var/lock/vantrel_gui.lock")
# The lock file of the application's runs here: ctest gives each lane of
# end-to-end runs its own (VANTREL_LOCK_PATH, passed on to the application); a run
# of pytest by hand gets one in a temporary folder of its own.
if not os.environ.get("VANTREL_LOCK_PATH"):
    os.environ["VANTREL_LOCK_PATH"] = os.path.join(tempfile.mkdtemp(prefix="vantrel-e2e-lock-"), "vantrel_gui.lock")
LOCK_PATH = Path(os.environ["VANTREL_LOCK_PATH"])
WINDOW_TITLE = "Vantrel GUI 0.12.18"
ANSI = re.compile(r"\x1b\[[0-9;]*m")


def requested_display():
    """The display number VANTREL_XVFB_DISPLAY names (":N" or "N"), None when it is not set."""
    value = os.environ.get("VANTREL_XVFB_DISPLAY", "")
    if not value:
        return None
    number = value[1:] if value.startswith(":") else value
    if not number.isascii() or not number.isdigit() or len(number) > 5:
        raise RuntimeError(f'VANTREL_XVFB_DISPLAY names no display number (":N" or "N"): {value!r}')
    return int(number)


def start_xvfb():
    """Starts a private Xvfb and returns it with its display once it answers.

    On the display VANTREL_XVFB_DISPLAY names, or else on the first free number,
    which the server finds itself: it tells which, once it accepts clients, on a
    pipe (-displayfd), so that no other run on the machine can take the number
    between a look and the start, nor be taken for this one's server."""
    chosen = requested_display()
    if chosen is not None and Path(f"/tmp/.X{chosen}-lock").exists():
        raise RuntimeError(f"display :{chosen} of VANTREL_XVFB_DISPLAY is in use")
    told, tell = os.pipe()
    try:
        proc = subprocess.Popen(
            ["Xvfb", *([f":{chosen}"] if chosen is not None else []), "-displayfd", str(tell),
             "-screen", "0", "1920x1200x24", "+extension", "GLX", "-nolisten", "tcp", "-noreset"],
            pass_fds=(tell,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        os.close(tell)
    with os.fdopen(told) as said:
        number = said.readline().strip() if select.select([said], [], [], 60)[0] else ""
    if number.isdigit():
        return proc, f":{number}"
    proc.kill()
    proc.wait()
    if chosen is not None:
        raise RuntimeError(f"display :{chosen} of VANTREL_XVFB_DISPLAY is in use")
    raise RuntimeError("could not start Xvfb")


@pytest.fixture(scope="session")
def display():
    """A private Xvfb server; the application needs a real xcb display."""
    proc, name = start_xvfb()
    yield name
    proc.terminate()
    proc.wait(timeout=10)


class App:
    """One run of the application with its captured standard output."""

    def __init__(self, home, display, args=(), env=None, skip_nvidia=True, cwd=None, program=None):
        self.home = Path(home)
        self.out_path = self.home / f"stdout-{time.monotonic_ns()}.txt"
        self.display = display
        e = dict(os.environ)
        e.update({"HOME": str(self.home), "DISPLAY": display, "QT_QPA_PLATFORM": "xcb"})
        # Debian 12's software rasterizer (Mesa 22.3 llvmpipe) can crash a render
        # thread: before a buffer upload it walks, without a lock, the resource
        # lists of scenes its rasterizer threads are still working on. Rasterizing
        # on the render thread itself leaves nothing to race, at no cost here.
        e.setdefault("LP_NUM_THREADS", "0")
        e.pop("SKIP_NVIDIA_CHECK", None)
        # The application finds the liblsl staged beside it by itself, as after the
        # README's set-up; a test that wants another passes it in env.
        e.pop("VANTREL_LIBLSL", None)
        if skip_nvidia:
            e["SKIP_NVIDIA_CHECK"] = "1"
        if env:
            e.update(env)
        self.env = e
        self.out = open(self.out_path, "wb")
        self.proc = subprocess.Popen([program or GUI, *args], stdout=self.out, stderr=subprocess.STDOUT,
                                     env=e, cwd=cwd)

    def stdout(self):
        return self.out_path.read_text(errors="replace")

    def wait_output(self, text, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.stdout():
                return True
            if self.proc.poll() is not None:
                return text in self.stdout()
            time.sleep(0.1)
        return False

    def state(self):
        """Whether the application still runs, and the end of its output: a failed wait's message."""
        rc = self.proc.poll()
        head = "the application runs" if rc is None else f"the application ended with {rc}"
        return head + "\n" + self.stdout()[-3000:]

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)

    def search(self, *args):
        """xdotool search, again when a window vanished while it walked the tree.

        Such a search ends on an X error with nothing found, although the windows
        asked for are there; live data visualisers come and go often enough."""
        for _ in range(20):
            r = self.xdotool("search", *args)
            if "X Error" not in r.stderr:
                break
            time.sleep(0.05)
        return r.stdout.split()

    def windows(self, name=None):
        if name is None:
            return self.search("--onlyvisible", "--pid", str(self.proc.pid))
        return self.search("--onlyvisible", "--name", name)

    def wait_window(self, name=None, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.windows(name)
            if found:
                return found
            if self.proc.poll() is not None:
                return []
            time.sleep(0.2)
        return []

    def geometry(self, window):
        """The window's box on the screen: (left, top, right, bottom)."""
        out = self.xdotool("getwindowgeometry", window).stdout
        x, y = map(int, re.search(r"Position: (\d+),(\d+)", out).groups())
        w, h = map(int, re.search(r"Geometry: (\d+)x(\d+)", out).groups())
        return (x, y, x + w, y + h)

    def wait_drawn(self, window, timeout=30):
        """Waits until the window shows its content, still: keys or clicks sent
        before it is drawn may go elsewhere."""
        box = self.geometry(window)

        def drawn():
            # More than the one colour of a window not painted yet.
            colours = wait_still(self.display, box, timeout=timeout).crop(box).getcolors(1)
            return colours is None
        wait_until(drawn, timeout, f"window {window} to be drawn")

    def choose_file(self, path, title="Load configuration", timeout=30):
        """Types path into the application's file chooser once it is drawn, accepts it
        with Return and waits until it has gone (keys typed before it is up go elsewhere)."""
        found = self.wait_window(f"^{title}$", timeout=timeout)
        assert found, f"no {title!r} chooser\n" + self.state()
        self.wait_drawn(found[-1])
        self.xdotool("windowfocus", "--sync", found[-1])
        self.xdotool("type", "--delay", "20", str(path))
        self.xdotool("key", "Return")
        deadline = time.monotonic() + timeout
        while self.windows(f"^{title}$"):
            assert time.monotonic() < deadline, f"the {title!r} chooser did not close\n" + self.state()
            time.sleep(0.2)

    def press_return_in_box(self, timeout=60):
        """Answers the modal box with its default button (Xvfb has no window manager)."""
        windows = self.wait_window(timeout=timeout)
        assert windows, "no message box appeared\n" + self.stdout()
        window = windows[-1]
        self.wait_drawn(window)
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", "--clearmodifiers", "Return")

    def terminate(self, timeout=60):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        rc = self.proc.wait(timeout=timeout)
        self.out.close()
        return rc

    def wait(self, timeout=60):
        rc = self.proc.wait(timeout=timeout)
        self.out.close()
        return rc

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out.close()


@pytest.fixture
def run_app(display, tmp_path):
    started = []

    def start(*args, home=None, **kwargs):
        app = App(home or tmp_path, display, args=args, **kwargs)
        started.append(app)
        return app

    yield start
    for app in started:
        app.kill()


def poll(check, timeout=30, step=0.1):
    """check's first true value, polled; its last (false) one once timeout seconds passed."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def wait_until(check, timeout=30, what="the condition", step=0.1):
    """check's first true value, polled; fails the test once timeout seconds passed
    first, saying what was waited for (a text, or a callable giving it then)."""
    value = poll(check, timeout, step)
    if not value:
        raise AssertionError(f"timed out after {timeout} s waiting for {what() if callable(what) else what}")
    return value


def wait_still(display, box, unlike=None, timeout=30):
    """The whole screen of display once its box (screen coordinates) shows the same
    in two grabs in a row, and, given unlike (an earlier grab of the screen),
    something else there than it did: what an action drew, its animations done."""
    from PIL import ImageChops, ImageGrab
    previous = [None]

    def still():
        image = ImageGrab.grab(xdisplay=display)
        crop = image.crop(box).convert("RGB")
        same = previous[0] is not None and ImageChops.difference(crop, previous[0]).getbbox() is None
        previous[0] = crop
        changed = unlike is None or ImageChops.difference(crop, unlike.crop(box).convert("RGB")).getbbox() is not None
        return image if same and changed else None
    return wait_until(still, timeout, f"the screen's box {box} to be drawn anew and still")


def log_file(home):
    return Path(home) / ".local/share/Vantrel/logs/gui/vantrel-gui.log"


def settings_file(home):
    return Path(home) / ".local/share/Vantrel/config/vantrel-gui.json"


def messages(text):
    """The message part of each log line."""
    out = []
    for line in ANSI.sub("", text).splitlines():
        m = re.match(r"^\[[^\]]*\|[a-z]+\|[^\]]*\] (.*)$", line)
        if m:
            out.append(m.group(1))
    return out


def save_screenshot(display, folder, filename):
    """The whole screen of display, kept as folder/filename (a CI artefact)."""
    from PIL import ImageGrab
    folder.mkdir(parents=True, exist_ok=True)
    image = ImageGrab.grab(xdisplay=display)
    image.save(folder / filename)
    return image
