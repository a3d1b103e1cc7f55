"""The main window under Xvfb on the simulated system: the overlays over the veil,
connecting, the sensor workflow, windows opened from the header and the power menu.
Positions are the main window's layout at 1920 x 1080; colours are read from the screen."""
import json
import os
import re
import subprocess
import time
from pathlib import Path

import pytest
from PIL import ImageGrab

from conftest import WINDOW_TITLE, log_file, save_screenshot, settings_file, wait_still, wait_until

SOURCE = Path(os.environ.get("VANTREL_SOURCE_DIR", Path(__file__).resolve().parents[2]))
ARTIFACTS = Path(os.environ.get("VANTREL_BUILD_DIR", "/tmp")) / "test-artifacts" / "e2e_shell"

VEIL_POINT = (300, 600)            # body area, outside every dialog
NOTES_OK = (1227, 915)             # "OK" of the release notes, 600 x 800, centred
CONNECT = (678, 700)               # "Connect" of the connect panel, 850 x 450, centred
FIRST_ROW = (1020, 533)            # the first discovered system in the panel's list
CONNECT_ONLY = (600, 400)          # inside the connect panel, outside the release notes
STEP_FACE = [(245, 100), (495, 100), (745, 100)]   # right end of each step's face
STEP_CLICK = [(160, 115), (410, 115), (660, 115)]
POWER = (1883, 1045)
NOTES_FIRST_LINE = (672, 150, 1250, 170)    # the release notes' first text line
NOTES_BELOW = (672, 190, 1250, 420)         # the lines below it
COUNTER = (1690, 4, 1740, 30)               # the data-visualiser counter beside "Data Vis"
HEADER_HEIGHT = 80
BADGE = (300, 15, 520, 75)                  # the "Command"/"Explore" badge right of the logo
BADGE_PLATE = "#27637a"
HEAD = (930, 600)                           # inside the file page's head outline
ANALYSIS = (1160, 699)                      # "Analysis" of the connect panel, left of "Quit"
DONT_SHOW_AGAIN = (20, 25)                  # a message box's check box: x, and y up from its bottom
POWER_ENTRY = [(1825, 923), (1825, 963), (1825, 1003)]
POWER_MENU = (1775, 905, 1915, 1020)        # around its entries
BODY = "#69777d"


def rgb(hex_colour):
    h = hex_colour.lstrip("#")
    return tuple(int(h[i:i + 2], 16) for i in (0, 2, 4))


def blend(top, alpha, bottom):
    return tuple(round(alpha * t + (1 - alpha) * b) for t, b in zip(rgb(top), rgb(bottom)))


def close(pixel, expected, tol=8):
    return all(abs(p - e) <= tol for p, e in zip(pixel[:3], expected))


def bright_pixels(image, box, origin=(0, 0)):
    """How many near-white pixels (text) lie in box, given in window coordinates."""
    x0, y0, x1, y1 = box
    region = image.crop((origin[0] + x0, origin[1] + y0, origin[0] + x1, origin[1] + y1)).convert("L")
    return sum(1 for v in region.tobytes() if v > 200)


def colour_pixels(image, box, colour, tol=8):
    """How many pixels of box have the colour."""
    data = image.crop(box).convert("RGB").tobytes()
    want = rgb(colour)
    return sum(1 for i in range(0, len(data), 3) if all(abs(data[i + k] - want[k]) <= tol for k in range(3)))


def same_image(a, b, tol=6):
    """Crops equal up to a rendering tolerance per pixel."""
    if a.size != b.size:
        return False
    da, db = a.convert("RGB").tobytes(), b.convert("RGB").tobytes()
    return all(abs(p - q) <= tol for p, q in zip(da, db))


def open_power_menu(driver):
    """Clicks the power button and waits until its menu is drawn: on a loaded machine the
    menu can come later than any fixed pause, and a click before it lands on the body."""
    ox, oy = getattr(driver, "origin", (0, 0))
    menu = (ox + POWER_MENU[0], oy + POWER_MENU[1], ox + POWER_MENU[2], oy + POWER_MENU[3])
    before = ImageGrab.grab(xdisplay=driver.app.display)
    driver.click(POWER)
    bottom_entry = (ox + POWER_ENTRY[2][0], oy + POWER_ENTRY[2][1])
    wait_until(lambda: not close(ImageGrab.grab(xdisplay=driver.app.display).getpixel(bottom_entry), rgb(BODY)),
               30, "the power menu to open")
    # Its opening drawn to the end.
    wait_still(driver.app.display, menu, unlike=before)


class Shell:
    """The running application's main window, driven by X input."""

    def __init__(self, app, name):
        self.app = app
        self.name = name
        self.shots = 0
        windows = app.wait_window(WINDOW_TITLE)
        assert windows, app.stdout()
        self.window = windows[0]
        geometry = app.xdotool("getwindowgeometry", self.window).stdout
        x, y = re.search(r"Position: (\d+),(\d+)", geometry).groups()
        self.origin = (int(x), int(y))

    def shot(self, label):
        self.shots += 1
        return save_screenshot(self.app.display, ARTIFACTS, f"{self.name}-{self.shots:02d}-{label}.png")

    def grab(self):
        return ImageGrab.grab(xdisplay=self.app.display)

    def on_screen(self, box):
        """A box of the window in screen coordinates."""
        ox, oy = self.origin
        return (ox + box[0], oy + box[1], ox + box[2], oy + box[3])

    def wait_still(self, box, unlike=None, timeout=30):
        """The screen once the window's box is drawn, still (and, given unlike, an
        earlier grab, drawn anew): see conftest.wait_still."""
        return wait_still(self.app.display, self.on_screen(box), unlike=unlike, timeout=timeout)

    def pixel(self, point):
        image = ImageGrab.grab(xdisplay=self.app.display)
        return image.getpixel((self.origin[0] + point[0], self.origin[1] + point[1]))

    def wait_pixel(self, point, expected, timeout=30, tol=8):
        deadline = time.monotonic() + timeout
        seen = None
        while time.monotonic() < deadline:
            seen = self.pixel(point)
            if close(seen, expected, tol):
                return seen
            time.sleep(0.2)
        raise AssertionError(f"pixel {point} is {seen}, expected {expected}")

    def click(self, point, window_origin=None):
        ox, oy = window_origin or self.origin
        self.app.xdotool("mousemove", "--sync", str(ox + point[0]), str(oy + point[1]))
        time.sleep(0.1)
        self.app.xdotool("click", "1")
        # Apart from the next click by more than the double-click interval.
        time.sleep(0.6)

    def log(self):
        path = log_file(self.app.home)
        return path.read_text(errors="replace") if path.exists() else ""

    def wait_log(self, text, timeout=60, count=1):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.log().count(text) >= count:
                return
            time.sleep(0.2)
        raise AssertionError(f"no {text!r} in the log\n" + self.log()[-3000:])

    def wait_qml(self, text, timeout=30):
        """A line of the QML console log, which goes to the standard error."""
        assert self.app.wait_output("qml: " + text, timeout=timeout), self.app.stdout()[-3000:]

    def answer_box(self, title, button="OK"):
        """Clicks a message box's OK (at its bottom right) or Cancel (left of it)."""
        boxes = self.app.wait_window(f"^{title}$", timeout=20)
        assert boxes, f"no {title!r} box"
        x, y, right, bottom = self.app.geometry(boxes[-1])
        w, h = right - x, bottom - y
        self.app.wait_drawn(boxes[-1])
        offset = 42 if button == "OK" else 130
        self.click((w - offset, h - 25), window_origin=(x, y))


def sim_config(tmp_path, speed=20, events=None, request_log=None):
    config = json.loads((SOURCE / "vantrel/configs/default.json").read_text())
    config["speed"] = speed
    if events:
        config["events"] = events
    if request_log:
        config["request_log"] = str(request_log)
    path = tmp_path / "sim.json"
    path.write_text(json.dumps(config))
    return str(path)


def start(run_app, tmp_path, name, settings=None, version_seen=True, events=None, request_log=None, env=None):
    path = settings_file(tmp_path)
    path.parent.mkdir(parents=True, exist_ok=True)
    data = dict(settings or {})
    if version_seen:
        data.setdefault("last_version", "0.12.18")
    # The start-up disk check answers the host's own disk; these runs are not
    # about it, so its box must not cover the window.
    recording = data.setdefault("data_vis", {}).setdefault("recording", {})
    recording.setdefault("disk_space_monitor_on_start_enable", False)
    path.write_text(json.dumps(data))
    app = run_app(env={"VANTREL_SIM_CONFIG": sim_config(tmp_path, events=events, request_log=request_log),
                       **(env or {})})
    return Shell(app, name)


def connect(shell):
    shell.wait_pixel(CONNECT_ONLY, rgb(BODY), timeout=30)
    shell.click(FIRST_ROW)
    shell.click(CONNECT)
    shell.wait_pixel(VEIL_POINT, rgb(BODY), timeout=30)


def test_first_start_shows_the_release_notes_then_the_connect_dialog(run_app, tmp_path):
    shell = start(run_app, tmp_path, "first-start", version_seen=False)
    geometry = shell.app.xdotool("getwindowgeometry", shell.window).stdout
    assert "Geometry: 1920x1080" in geometry
    hints = subprocess.run(["xprop", "-display", shell.app.display, "-id", shell.window, "WM_NORMAL_HINTS"],
                           capture_output=True, text=True).stdout
    assert "minimum size: 1276 by 600" in hints

    veil = blend("#4b5c63", 0.804, BODY)
    shell.wait_pixel(VEIL_POINT, veil, timeout=10)
    # Only the release notes: where the connect panel would be, the veil.
    assert close(shell.pixel(CONNECT_ONLY), veil)
    # Run from the build tree, the notes are the copy the build staged beside the
    # program: several lines of text, not the one-line error.
    image = shell.shot("release-notes")
    assert bright_pixels(image, NOTES_FIRST_LINE, shell.origin) > 20
    assert bright_pixels(image, NOTES_BELOW, shell.origin) > 200
    shell.click(NOTES_OK)
    shell.wait_pixel(CONNECT_ONLY, rgb(BODY), timeout=10)
    shell.wait_pixel(VEIL_POINT, veil, timeout=10)
    shell.shot("connect")
    assert shell.app.terminate() == 0
    assert "last_version" in json.loads(settings_file(tmp_path).read_text())


def test_connect_and_sensor_workflow(run_app, tmp_path):
    shell = start(run_app, tmp_path, "workflow")
    connect(shell)
    shell.shot("connected")
    orange, green, blue, grey = rgb("#d36737"), rgb("#3b9624"), rgb("#27637a"), rgb("#69777d")
    shell.wait_pixel(STEP_FACE[0], orange)
    assert close(shell.pixel(STEP_FACE[1]), grey)
    assert close(shell.pixel(STEP_FACE[2]), grey)

    shell.click(STEP_CLICK[0])
    shell.wait_log("Restart sensors")
    shell.wait_pixel(STEP_FACE[0], green, timeout=120)
    shell.wait_pixel(STEP_FACE[1], orange)
    shell.shot("restarted")

    shell.click(STEP_CLICK[1])
    shell.wait_log("Initialize sensors")
    shell.wait_pixel(STEP_FACE[1], blue, timeout=120)
    shell.wait_pixel(STEP_FACE[2], orange)
    shell.shot("initialised")

    shell.click(STEP_CLICK[2])
    shell.wait_log("Sensor localization start")
    shell.wait_log("Sensor localization complete", timeout=240)
    shell.wait_pixel(STEP_FACE[2], blue)
    shell.shot("localised")
    assert shell.app.terminate() == 0


def test_windows_from_the_header(run_app, tmp_path):
    shell = start(run_app, tmp_path, "windows")
    connect(shell)
    data_vis, recorder, settings = (1713, 40), (1791, 40), (1869, 40)
    # Each new window lies over the main window with the same header, so the same
    # spot keeps opening windows.
    for _ in range(9):
        shell.click(data_vis)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and len(shell.app.windows("^DataVis ")) < 8:
        time.sleep(0.2)
    assert len(shell.app.windows("^DataVis ")) == 8, shell.app.state()
    shell.wait_qml("Max DataVis windows open")
    image = shell.shot("eight-data-vis")
    eight = image.crop((COUNTER[0], COUNTER[1], COUNTER[2], COUNTER[3]))

    # One closed by its frame: seven left, and every header counts them.
    from test_recorder import close_by_frame
    close_by_frame(shell.app.display, shell.app.windows("^DataVis ")[0])
    shell.wait_qml("DataVisWindow closed")
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and len(shell.app.windows("^DataVis ")) != 7:
        time.sleep(0.2)
    left = shell.app.windows("^DataVis ")
    assert len(left) == 7, shell.app.state()
    # Stacked like stairs, each header in sight below the main window's; the pointer
    # off the headers, so that no button is highlighted.
    shell.app.xdotool("mousemove", "--sync", "960", "600")
    top = 1200 - HEADER_HEIGHT * len(left)
    for i, window in enumerate(left):
        shell.app.xdotool("windowmove", "--sync", window, "0", str(top + HEADER_HEIGHT * i))
        shell.app.xdotool("windowraise", window)
    # Each uncovered window draws itself anew: wait until all have.
    deadline = time.monotonic() + 20
    while True:
        image = ImageGrab.grab(xdisplay=shell.app.display)
        counters = [image.crop((COUNTER[0], y + COUNTER[1], COUNTER[2], y + COUNTER[3]))
                    for y in [shell.origin[1]] + [top + HEADER_HEIGHT * i for i in range(len(left))]]
        differing = [i for i, c in enumerate(counters[1:], 1) if not same_image(c, counters[0])]
        if not differing or time.monotonic() > deadline:
            break
        time.sleep(0.5)
    shell.shot("seven-data-vis")
    assert not same_image(counters[0], eight), "the counter still shows 8"
    assert not differing, f"headers {differing} show another count"

    shell.click(settings)
    shell.click(settings)
    found = shell.app.wait_window("^Settings$")
    assert found, "no Settings window: " + shell.app.state()
    # Drawn, it came after both clicks (sent before it could be).
    shell.app.wait_drawn(found[0])
    assert len(shell.app.windows("^Settings$")) == 1, shell.app.state()
    assert "Geometry: 770x760" in shell.app.xdotool("getwindowgeometry", found[0]).stdout
    # Its logo raises the main window and gives it the input focus.
    x, y = map(int, re.search(r"Position: (\d+),(\d+)", shell.app.xdotool("getwindowgeometry", found[0]).stdout).groups())
    shell.click((60, 40), window_origin=(x, y))
    # The focus moves asynchronously: eight live data visualisers keep a loaded X server busy.
    deadline = time.monotonic() + 10
    focus = shell.app.xdotool("getwindowfocus").stdout.strip()
    while focus != shell.window and time.monotonic() < deadline:
        time.sleep(0.2)
        focus = shell.app.xdotool("getwindowfocus").stdout.strip()
    assert focus == shell.window

    # Out of the way, in case the settings window still lies over the header.
    shell.app.xdotool("windowunmap", "--sync", found[0])
    shell.click(recorder)
    recorders = shell.app.wait_window("^Recorder$")
    assert recorders
    assert "Geometry: 880x850" in shell.app.xdotool("getwindowgeometry", recorders[0]).stdout
    shell.shot("recorder")
    assert shell.app.terminate() == 0


def test_link_loss_closes_the_windows(run_app, tmp_path):
    # 600 nominal seconds at speed 20: 30 s after the start, time to connect and open the windows.
    shell = start(run_app, tmp_path, "link-loss", events=[{"kind": "chassis_lost", "at_s": 600, "down_s": 600}])
    connect(shell)
    data_vis, recorder, settings = (1713, 40), (1791, 40), (1869, 40)
    shell.click(data_vis)
    assert shell.app.wait_window("^DataVis ")
    shell.click(recorder)        # from the data visualiser's header, which lies on top
    assert shell.app.wait_window("^Recorder$")
    shell.click(settings)        # right of the recorder window
    assert shell.app.wait_window("^Settings$")
    shell.shot("windows-open")
    shell.wait_qml("Close windows", timeout=60)
    shell.wait_log("Disconnect due to connection error")
    shell.wait_log("Unexpected disconnect")
    shell.wait_pixel(CONNECT_ONLY, rgb(BODY), timeout=30)
    for title in ("^DataVis ", "^Recorder$", "^Settings$"):
        assert shell.app.windows(title) == [], title
    shell.shot("connect-again")
    assert shell.app.terminate() == 0


def test_power_menu_disconnect(run_app, tmp_path):
    shell = start(run_app, tmp_path, "disconnect")
    connect(shell)
    open_power_menu(shell)
    shell.shot("menu")
    shell.click(POWER_ENTRY[0])
    shell.answer_box("Disconnect")
    shell.wait_log("Disconnect from chassis")
    shell.wait_qml("Enable connect")
    shell.wait_pixel(CONNECT_ONLY, rgb(BODY), timeout=30)
    assert shell.app.terminate() == 0


# performReboot and the palette mirror are the backend's; until they land these fail.
def test_power_menu_reboot(run_app, tmp_path):
    shell = start(run_app, tmp_path, "reboot")
    connect(shell)
    open_power_menu(shell)
    shell.click(POWER_ENTRY[1])
    shell.answer_box("Reboot")
    shell.wait_log("System reboot")
    shell.wait_pixel(CONNECT_ONLY, rgb(BODY), timeout=60)
    assert "Unexpected disconnect" not in shell.log()
    assert shell.app.terminate() == 0


def test_analysis_feature_with_the_start_up_disk_warning(run_app, tmp_path):
    # A first start on a product installed without its release notes, with a disk
    # threshold every disk is above.
    prefix = tmp_path / "install"
    prefix.mkdir()
    shell = start(run_app, tmp_path, "analysis-feature", version_seen=False,
                  settings={"features": {"analysis": True},
                            "data_vis": {"recording": {"disk_space_monitor_thresh": 0,
                                                       "disk_space_monitor_on_start_enable": True}}},
                  env={"VANTREL_TEST_INSTALL_PREFIX": str(prefix)})
    assert shell.app.wait_window("^Warning$", timeout=30), shell.log()[-3000:]
    shell.wait_log("% above treshold of 0%")
    assert re.search(r"Disk usage \d+% above treshold of 0%", shell.log())
    shell.shot("disk-warning")
    box = shell.app.windows("^Warning$")[-1]
    geometry = shell.app.xdotool("getwindowgeometry", box).stdout
    bx, by = map(int, re.search(r"Position: (\d+),(\d+)", geometry).groups())
    bh = int(re.search(r"Geometry: \d+x(\d+)", geometry).group(1))
    shell.click((DONT_SHOW_AGAIN[0], bh - DONT_SHOW_AGAIN[1]), (bx, by))
    shell.answer_box("Warning")
    shell.wait_log("Do not show startup disk usage error again")

    # Release notes that cannot be read say so; "OK" still goes on.
    veil = blend("#4b5c63", 0.804, BODY)
    shell.wait_pixel(VEIL_POINT, veil, timeout=10)
    image = shell.shot("notes-unreadable")
    assert bright_pixels(image, NOTES_FIRST_LINE, shell.origin) > 20
    assert bright_pixels(image, NOTES_BELOW, shell.origin) == 0
    shell.click(NOTES_OK)

    # Connected: the "Command" badge.
    connect(shell)
    # The badge is a dark-blue plate with its word in white; the words differ in width.
    image = shell.shot("command")
    command = colour_pixels(image, BADGE, BADGE_PLATE)
    assert command > 1000, "no badge"
    assert close(image.getpixel(HEAD), rgb(BODY)), "a file page while connected"

    open_power_menu(shell)
    shell.click(POWER_ENTRY[0])
    shell.answer_box("Disconnect")
    shell.wait_pixel(CONNECT_ONLY, rgb(BODY), timeout=30)

    # "Analysis": the "Explore" badge and the file page.
    shell.click(ANALYSIS)
    shell.wait_pixel(VEIL_POINT, rgb(BODY), timeout=30)

    def explore_and_file_page():
        image = shell.grab()
        explore = colour_pixels(image, BADGE, BADGE_PLATE)
        # The file page's empty head.
        head = bright_pixels(image, (HEAD[0], HEAD[1], HEAD[0] + 20, HEAD[1] + 20))
        return (explore, head) if 1000 < explore < command and head == 400 else None
    shown = wait_until(explore_and_file_page, 20, "the shorter badge word and the file page's empty head")
    image = shell.shot("explore")
    assert shown

    # The power menu holds only "Disconnect", which returns to the connect dialog.
    open_power_menu(shell)
    image = shell.shot("analysis-power-menu")
    assert close(image.getpixel(POWER_ENTRY[1]), rgb(BODY)), "more than one entry"
    shell.click(POWER_ENTRY[2])
    shell.wait_pixel(CONNECT_ONLY, rgb(BODY), timeout=30)
    assert shell.app.terminate() == 0
    stored = json.loads(settings_file(tmp_path).read_text())
    assert stored["data_vis"]["recording"]["disk_space_monitor_on_start_enable"] is False


def test_palette_then_quit_during_a_recording(run_app, tmp_path):
    from test_recorder import BYPASS, FILE, LENGTH, Recorder, close_by_frame
    folder = tmp_path / "recordings"
    folder.mkdir()
    requests = tmp_path / "requests.jsonl"
    # The road is about quitting: a threshold of 100 % keeps the disk-usage warning
    # of a well-filled build machine out of it.
    shell = start(run_app, tmp_path, "palette",
                  settings={"appearance": {"colorblind_palette": 1},
                            "data_vis": {"recording": {"recording_dir": str(folder),
                                                       "disk_space_monitor_thresh": 100}}},
                  request_log=requests)
    connect(shell)
    shell.wait_pixel(STEP_FACE[0], rgb("#E69F00"))

    # A long timed recording, then the main window's frame close.
    recorder = Recorder(shell)
    recorder.type_into(FILE, "quit")
    recorder.choose_type(1)
    recorder.type_into(LENGTH, "600")
    recorder.click(BYPASS)
    recorder.record()
    shell.wait_log("Start recording for 600 sec", timeout=30)
    close_by_frame(shell.app.display, shell.window)
    assert shell.app.wait_window("^Quit$", timeout=20), shell.app.stdout()[-3000:]
    shell.shot("quit-question")

    # "Cancel" keeps the window and the recording: once the question has gone
    # (the answer handled), nothing is closing.
    shell.answer_box("Quit", button="Cancel")
    wait_until(lambda: not shell.app.windows("^Quit$"), 20, "the question to go")
    assert shell.app.proc.poll() is None
    assert shell.app.windows(f"^{WINDOW_TITLE}$")
    assert "qml: Closing" not in shell.app.stdout()
    assert "Recording complete" not in shell.log()
    ops = [json.loads(line)["op"] for line in requests.read_text().splitlines() if line.strip()]
    assert "StopRecording" not in ops and "Disconnect" not in ops

    # Closed through its own frame the question only hides; the next close asks again.
    close_by_frame(shell.app.display, shell.window)
    boxes = shell.app.wait_window("^Quit$", timeout=20)
    assert boxes, shell.app.stdout()[-3000:]
    close_by_frame(shell.app.display, boxes[-1])
    deadline = time.monotonic() + 20
    while shell.app.windows("^Quit$") and time.monotonic() < deadline:
        time.sleep(0.2)
    assert not shell.app.windows("^Quit$"), "the frame close left the question up"
    close_by_frame(shell.app.display, shell.window)
    assert shell.app.wait_window("^Quit$", timeout=20), "no question at the next close"
    shell.shot("quit-question-again")
    assert shell.app.proc.poll() is None
    assert "Recording complete" not in shell.log()

    # "OK" quits: the recording is stopped before the chassis is let go, and its file is whole.
    close_by_frame(shell.app.display, shell.window)
    shell.answer_box("Quit")
    assert shell.app.wait(timeout=60) == 0
    assert "qml: Closing" in shell.app.stdout()
    ops = [json.loads(line)["op"] for line in requests.read_text().splitlines() if line.strip()]
    assert "StopRecording" in ops and "Disconnect" in ops, ops
    assert ops.index("StopRecording") < ops.index("Disconnect"), ops
    files = list(folder.rglob("*.fif"))
    assert len(files) == 1, files
    mne = pytest.importorskip("mne")
    raw = mne.io.read_raw_fif(files[0], preload=True, verbose="error")
    assert raw.n_times > 0


CONSOLE_BUTTON = (37, 1045)
CONSOLE_FIELD = (255, 970)                  # its command field
CONSOLE_FIELD_BOX = (62, 958, 400, 982)     # the field's placeholder area
CONSOLE_LARGE_ONLY = (15, 300, 635, 650)    # covered by the large panel alone


def open_console(shell):
    """Opens the console panel (small) and waits until its command field is drawn."""
    before = shell.grab()
    shell.click(CONSOLE_BUTTON)
    shell.wait_still(CONSOLE_FIELD_BOX, unlike=before)


def test_console_sends_lines_and_lists_their_rows(run_app, tmp_path):
    shell = start(run_app, tmp_path, "console")
    connect(shell)
    open_console(shell)
    shell.click(CONSOLE_FIELD)
    shell.app.xdotool("type", "--delay", "30", "foo bar")
    shell.app.xdotool("key", "Return")
    shell.wait_log("Console cmd: foo bar")
    shell.wait_log("cmd: foo bar")
    shell.app.xdotool("type", "--delay", "30", "echo {x}")
    shell.app.xdotool("key", "Return")
    shell.wait_log("Console cmd: echo {x}")
    small = shell.shot("small")
    shell.click((15 + 620 - 1 - 34 - 11 - 17, 1080 - 13 - 44 - 30 - 246 - 23))   # resize button
    shell.wait_still(CONSOLE_LARGE_ONLY, unlike=small)
    shell.shot("large")
    assert shell.app.proc.poll() is None
    assert shell.app.terminate() == 0
