"""The analysis window on a recording of the simulated system: analysis mode from the
connect dialog, the recording opened through Qt's file dialog, the window opened from
the header, and leaving analysis mode from the power menu."""
import json
import os
import re
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import WINDOW_TITLE, log_file, save_screenshot, settings_file

BUILD = Path(os.environ.get("VANTREL_BUILD_DIR", "/tmp"))
ARTIFACTS = BUILD / "test-artifacts" / "e2e_analysis"
RECORDER = BUILD / "tests" / "interop" / "sim_record_driver"
RECORD_SECONDS = 12

ANALYSIS_BUTTON = (1160, 699)      # connect dialog, left of "Quit"
FOLDER_BUTTON = (386, 115)         # the offline file row's folder
HEADER_WINDOW_BUTTON = (1794, 35)  # the header's window button
POWER = (1883, 1045)
POWER_DISCONNECT = (1825, 1003)    # the offline power menu's one entry
TRACE = (0x27, 0x63, 0x7a)
MARKER = (0xe7, 0x36, 0x3c)

# The event manager: 750 x 520, centred in the body below the 80 px header.
EVENT_MANAGER_ICON = (1880, 173)
ADD_EVENT = (985, 410)
ROW_CHANNEL = (815, 495)
ROW_CHANNEL_FIRST_ENTRY = (815, 532)
ROW_SWITCH = (1190, 495)
DIALOG_CLOSE = (1313, 340)

# View toolbar icons, and the epoch pane's run control (the pane takes the bottom
# 300 px of the column when it is the only other pane shown).
EPOCH_ICON = (257, 112)
AVERAGE_ICON = (300, 112)
EPOCH_RUN = (1666, 798)

SIM = {
    "seed": 7, "speed": 50,
    "systems": [{
        "name": "Analysis", "address": "127.0.0.9", "sample_rate": 1000, "block_ms": 10,
        "durations": {"hpi_ready": 0.1, "hpi_extra": 0.1},
        "chassis": [{"serial": 48879, "slots": [
            {"card": "sensor", "serial": 256, "sensors": [
                {"id": 11, "initial": 5}, {"id": 12, "initial": 5}, {"id": 13, "initial": 5}, {"id": 14, "initial": 5}]},
            {"card": "helmet_driver", "helmet": {"type": "H64", "version": "1.0", "serial": 25761}},
            {"card": "digital_input"}]}],
        "streams_on": ["bz", "by", "DI1"],
    }],
}


@pytest.fixture(scope="module")
def recording(tmp_path_factory):
    """A recording of the simulated system, with its trigger channel."""
    if not RECORDER.exists():
        pytest.skip("sim_record_driver not built")
    out = tmp_path_factory.mktemp("rec")
    config = out / "sim.json"
    SIM["helmet_scan_dir"] = str(out / "helmetscan")
    config.write_text(json.dumps(SIM))
    proc = subprocess.Popen([str(RECORDER), str(config), str(out), "--until-killed"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert proc.stdout.readline().strip() == "recording"
    time.sleep(RECORD_SECONDS)
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=30)
    path = out / "killed" / "killed_raw.fif"
    assert path.exists()
    return path


class Session:
    def __init__(self, app):
        self.app = app
        self.shots = 0
        assert app.wait_window(WINDOW_TITLE), app.stdout()

    def click(self, point):
        self.app.xdotool("mousemove", "--sync", str(point[0]), str(point[1]))
        time.sleep(0.1)
        self.app.xdotool("click", "1")
        time.sleep(0.6)

    def log(self):
        path = log_file(self.app.home)
        return path.read_text(errors="replace") if path.exists() else ""

    def wait_log(self, text, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.log():
                return
            time.sleep(0.2)
        raise AssertionError(f"no {text!r} in the log\n" + self.log()[-3000:])

    def shot(self, label):
        self.shots += 1
        return save_screenshot(self.app.display, ARTIFACTS, f"{self.shots:02d}-{label}.png")


def start(run_app, home):
    path = settings_file(home)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({
        "last_version": "0.12.18",
        "features": {"analysis": True},
        "data_vis": {"recording": {"disk_space_monitor_on_start_enable": False}},
    }))
    return Session(run_app(home=home))


def open_recording(session, path):
    session.click(ANALYSIS_BUTTON)
    time.sleep(1.5)
    session.click(FOLDER_BUTTON)
    time.sleep(2)
    session.app.xdotool("type", "--delay", "20", str(path))
    session.app.xdotool("key", "Return")
    session.wait_log(f"Loading FIF file {path}")
    # The simulated system may deliver a little less than the wall-clock time it
    # ran for on a loaded machine: the file holds what it delivered.
    session.wait_log("Loaded file. Length: ")
    length = int(re.search(r"Loaded file\. Length: (\d+)", session.log()).group(1))
    assert RECORD_SECONDS - 3 <= length <= RECORD_SECONDS, session.log()[-2000:]


def test_analysis_window_road(run_app, tmp_path, recording):
    session = start(run_app, tmp_path)
    open_recording(session, recording)
    time.sleep(2)
    session.click(HEADER_WINDOW_BUTTON)
    windows = session.app.wait_window("^Analysis$", timeout=30)
    assert windows, session.app.stdout()[-3000:]
    geometry = session.app.xdotool("getwindowgeometry", windows[0]).stdout
    assert "Geometry: 1920x1080" in geometry
    session.app.xdotool("windowraise", windows[0])
    time.sleep(3)
    image = session.shot("analysis-window")
    # Traces in the graph area, right of the 120 px label column.
    seen = {image.getpixel((x, y))[:3] for x in range(200, 1900, 7) for y in range(220, 700, 5)}
    if len(seen) > 1:
        assert any(all(abs(p - t) <= 12 for p, t in zip(c, TRACE)) for c in seen), "no trace pixels"

    # A trigger detector on the trigger channel marks every pulse.
    session.click(EVENT_MANAGER_ICON)
    time.sleep(1)
    session.click(ADD_EVENT)
    session.click(ROW_CHANNEL)
    session.click(ROW_CHANNEL_FIRST_ENTRY)
    session.click(ROW_SWITCH)
    session.wait_log("Found ")
    found = re.search(r"Found (\d+) trigger events", session.log())
    assert found and int(found.group(1)) > 0, session.log()[-2000:]
    session.shot("event-manager")
    session.click(DIALOG_CLOSE)
    time.sleep(1)
    image = session.shot("markers")
    red = [x for x in range(200, 1900) if close(image.getpixel((x, 500)), MARKER)]
    assert red, "no event marker over the traces"

    # Epochs around the events, and their grand average.
    session.click(EPOCH_ICON)
    time.sleep(1.5)
    session.shot("epoch-pane")
    session.click(EPOCH_RUN)
    session.wait_log("performEpoching: produced ")
    produced = re.search(r"performEpoching: produced (\d+) epochs", session.log())
    assert produced and int(produced.group(1)) > 0
    session.click(AVERAGE_ICON)
    time.sleep(2)
    session.shot("grand-average")

    # Leaving analysis mode takes the window away. No window manager: the main
    # window is raised over it by hand to reach its power button.
    main = session.app.windows(WINDOW_TITLE)[0]
    session.app.xdotool("windowraise", main)
    time.sleep(1)
    session.click(POWER)
    time.sleep(0.5)
    session.shot("power-menu")
    session.click(POWER_DISCONNECT)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and all_windows(session.app, "^Analysis$"):
        time.sleep(0.2)
    assert not all_windows(session.app, "^Analysis$")
    assert session.app.terminate() == 0


def close(pixel, expected, tol=12):
    return all(abs(p - e) <= tol for p, e in zip(pixel[:3], expected))


def all_windows(app, name):
    """Windows of that name, shown or not."""
    return app.xdotool("search", "--name", name).stdout.split()
