"""The analysis window on a recording of the simulated system, made after a localisation
so that its field channels carry positions: analysis mode from the connect dialog, the
recording opened through Qt's file dialog, a trigger detector, epochs, a filter and HFC,
the window closed and opened again, a restart that restores the session, and leaving
analysis mode from the power menu."""
import json
import os
import re
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import WINDOW_TITLE, log_file, poll, save_screenshot, settings_file, wait_still, wait_until
from test_recorder import close_by_frame
from test_shell import open_power_menu

BUILD = Path(os.environ.get("VANTREL_BUILD_DIR", "/tmp"))
ARTIFACTS = BUILD / "test-artifacts" / "e2e_analysis"
RECORDER = BUILD / "tests" / "interop" / "sim_record_driver"
FIFF_TOOL = BUILD / "tests" / "interop" / "fiff_interop_tool"
RECORD_SECONDS = 12
HELMET_SLOT = 2  # the helmet driver in the chassis' second slot

ANALYSIS_BUTTON = (1160, 699)      # connect dialog, left of "Quit"
FOLDER_BUTTON = (386, 115)         # the offline file row's folder
FILE_ROW = (300, 95, 480, 135)     # around it
HEADER_WINDOW_BUTTON = (1794, 35)  # the header's window button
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
DIALOG_TOP = (620, 330, 1300, 430)  # the title and first row of the dialogs centred there

# The tool and view toolbars' icons; the epoch pane's run control and "Exc" box (the
# pane takes the bottom 300 px of the column when it is the only other pane shown).
FILTER_ICON = (61, 112)
DENOISE_ICON = (104, 112)
EPOCH_ICON = (257, 112)
AVERAGE_ICON = (300, 112)
EPOCH_RUN = (1666, 798)
EPOCH_EXCLUDE = (1880, 798)

# The filter dialog: 700 x 520, centred like the event manager.
FILTER_CLASS = (705, 410)
FILTER_CLASS_HIGH_PASS = (705, 480)
FILTER_ADD = (830, 410)
FILTER_FREQ = (944, 493)
FILTER_CHAIN_SWITCH = (1262, 409)
FILTER_CLOSE = (1288, 340)

# The denoise dialog: 350 x 300, centred likewise.
HFC_FIRST_ORDER = (895, 580)
DENOISE_CLOSE = (1113, 450)
DENOISE_DIALOG = (795, 440, 1125, 720)
EPOCH_TOOLBAR = (1500, 780, 1910, 816)   # the epoch pane's run control and "Exc" box
COLUMN = (200, 150, 1910, 1070)          # the panes' column
EPOCH_VIEW = (10, 460, 1910, 760)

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
    """A recording of the simulated system after a localisation: its field channels
    carry the localised positions; with the number of pulses on its trigger channel."""
    mne = pytest.importorskip("mne")
    if not RECORDER.exists():
        pytest.skip("sim_record_driver not built")
    out = tmp_path_factory.mktemp("rec")
    config = out / "sim.json"
    SIM["helmet_scan_dir"] = str(out / "helmetscan")
    config.write_text(json.dumps(SIM))
    path = record_until_killed(config, out, RECORD_SECONDS, "--localise", str(HELMET_SLOT))
    raw = mne.io.read_raw_fif(path, preload=True, verbose="error")
    mags = [c for c in raw.info["chs"] if c["kind"] == mne.io.constants.FIFF.FIFFV_MEG_CH]
    assert len(mags) == 8 and all(any(abs(v) > 1e-6 for v in c["loc"][:3]) for c in mags), "no localised positions"
    trig = raw.get_data(picks=["TRIG1"])[0]
    pulses = int(((trig[1:] != 0) & (trig[:-1] == 0)).sum() + (trig[0] != 0))
    assert pulses > 0
    return path, pulses


def record_until_killed(config, out, seconds, *flags):
    """The simulated system of config recorded by the device library until that many
    seconds of samples were delivered, however long a loaded machine takes; the
    recording's path. The kill may come in the middle of a buffer's write: the file is
    repaired from the library's note, as the application's next start repairs its
    recordings, so that MNE-Python loads it."""
    proc = subprocess.Popen([str(RECORDER), str(config), str(out), "--until-killed", *flags],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert proc.stdout.readline().strip() == "recording", proc.stderr.read()
    # The driver appends every delivered sample of every stream to its tapped file.
    rate = json.loads(Path(config).read_text())["systems"][0]["sample_rate"]
    row = 8 * len(json.loads((out / "killed.json").read_text())["names"])
    tapped = out / "killed.tapped.bin"
    wait_until(lambda: tapped.stat().st_size >= seconds * rate * row or proc.poll() is not None, 120,
               f"{seconds} s of samples delivered")
    assert proc.poll() is None, proc.stderr.read()
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=30)
    path = out / "killed" / "killed_raw.fif"
    assert path.exists()
    repaired = subprocess.run([str(FIFF_TOOL), "repair", str(out / "notes")], capture_output=True, text=True,
                              timeout=120)
    assert repaired.returncode == 0, repaired.stderr
    assert [r["file"] for r in json.loads(repaired.stdout)] == [str(path)], repaired.stdout
    return path


class Session:
    def __init__(self, app, since):
        self.app = app
        self.since = since
        assert app.wait_window(WINDOW_TITLE), app.stdout()

    def click(self, point):
        self.app.xdotool("mousemove", "--sync", str(point[0]), str(point[1]))
        time.sleep(0.1)
        self.app.xdotool("click", "1")
        time.sleep(0.6)

    def full_log(self):
        path = log_file(self.app.home)
        return path.read_text(errors="replace") if path.exists() else ""

    def log(self):
        """This run's part of the log (a restart appends to the same file)."""
        text = self.full_log()
        return text[self.since:] if len(text) >= self.since else text

    def wait_log(self, text, timeout=60):
        self.wait_match(re.escape(text), timeout)

    def wait_match(self, pattern, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = re.search(pattern, self.log())
            if found:
                return found
            time.sleep(0.2)
        raise AssertionError(f"no {pattern!r} in the log\n" + self.log()[-3000:])

    def wait_count(self, pattern, timeout=60):
        """The number in the first line matching pattern, once there is one."""
        return int(self.wait_match(pattern, timeout).group(1))

    def grab(self):
        from PIL import ImageGrab
        return ImageGrab.grab(xdisplay=self.app.display)

    def wait_still(self, box, unlike=None, timeout=30):
        """The screen once box is drawn and still (anew, given unlike): conftest.wait_still."""
        return wait_still(self.app.display, box, unlike=unlike, timeout=timeout)

    def click_and_wait(self, point, box):
        """Clicks point and waits until box shows what the click drew, still."""
        before = self.grab()
        self.click(point)
        return self.wait_still(box, unlike=before)

    def shot(self, label):
        global SHOTS
        SHOTS += 1
        return save_screenshot(self.app.display, ARTIFACTS, f"{SHOTS:02d}-{label}.png")

    def analysis_window(self):
        windows = self.app.wait_window("^Analysis$", timeout=30)
        assert windows, self.app.stdout()[-3000:]
        return windows[0]

    def open_window(self):
        self.raise_main()
        self.click(HEADER_WINDOW_BUTTON)
        window = self.analysis_window()
        geometry = self.app.xdotool("getwindowgeometry", window).stdout
        assert "Geometry: 1920x1080" in geometry
        self.app.xdotool("windowraise", window)
        self.app.wait_drawn(window)
        return window

    def raise_main(self):
        """No window manager: the main window is raised over the others by hand (a
        click then goes to it: xdotool waits for the server)."""
        self.app.xdotool("windowraise", self.app.windows(WINDOW_TITLE)[0])


SHOTS = 0


def write_analysis_settings(home):
    """Settings of a returning operator with analysis mode on and the start-up disk box off."""
    path = settings_file(home)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({
        "last_version": "0.12.18",
        "features": {"analysis": True},
        "data_vis": {"recording": {"disk_space_monitor_on_start_enable": False}},
    }))


def start(run_app, home):
    log = log_file(home)
    since = log.stat().st_size if log.exists() else 0
    if not settings_file(home).exists():
        write_analysis_settings(home)
    return Session(run_app(home=home), since)


def choose_recording(session, path):
    """From the connect dialog (of this test's Session, or of a test_shell.Shell)."""
    from PIL import ImageGrab
    before = ImageGrab.grab(xdisplay=session.app.display)
    session.click(ANALYSIS_BUTTON)
    # The file page drawn without the veil, its file row with it.
    ox, oy = getattr(session, "origin", (0, 0))
    wait_still(session.app.display, (ox + FILE_ROW[0], oy + FILE_ROW[1], ox + FILE_ROW[2], oy + FILE_ROW[3]),
               unlike=before)
    session.click(FOLDER_BUTTON)
    session.app.choose_file(path)


def wait_loaded(session, path):
    session.wait_log(f"Loading FIF file {path}")
    # The length the file holds, as MNE-Python reads it: on a loaded machine the
    # simulated system delivers less than the wall-clock time it ran for.
    import mne
    raw = mne.io.read_raw_fif(path, verbose="error")
    length = session.wait_count(r"Loaded file\. Length: (\d+)")
    assert 0 < length == int(raw.n_times / raw.info["sfreq"]) <= RECORD_SECONDS, session.log()[-2000:]


def close(pixel, expected, tol=12):
    return all(abs(p - e) <= tol for p, e in zip(pixel[:3], expected))


def marker_columns(image, y=500):
    return [x for x in range(200, 1900) if close(image.getpixel((x, y)), MARKER)]


def graph_pixels(image, rows=range(220, 700, 5)):
    """The time-series graph's pixels right of the 120 px label column."""
    return [image.getpixel((x, y))[:3] for x in range(200, 1900, 7) for y in rows]


def differing(a, b, tol=40):
    """The share of pixels of two same-sized images that differ beyond tol (line
    smoothing may shift a few values slightly between two drawings of the same data)."""
    from PIL import ImageChops
    beyond = ImageChops.difference(a.convert("RGB"), b.convert("RGB")).point(lambda v: 255 if v > tol else 0)
    return 1 - beyond.convert("L").histogram()[0] / (a.width * a.height)


def sidecar(path):
    return Path(str(path) + ".vgview.json")


def all_windows(app, name):
    """Windows of that name, shown or not."""
    return app.search("--name", name)


def test_analysis_window_road(run_app, tmp_path, recording):
    path, pulses = recording
    session = start(run_app, tmp_path)
    choose_recording(session, path)
    wait_loaded(session, path)
    window = session.open_window()
    traced = poll(lambda: any(close(c, TRACE) for c in graph_pixels(session.grab())), 20)
    session.shot("analysis-window")
    assert traced, "no trace pixels"

    # A trigger detector on the trigger channel marks every pulse; the sidecar keeps it.
    session.click_and_wait(EVENT_MANAGER_ICON, DIALOG_TOP)
    session.click(ADD_EVENT)
    session.click(ROW_CHANNEL)
    session.click(ROW_CHANNEL_FIRST_ENTRY)
    session.click(ROW_SWITCH)
    assert session.wait_count(r"Found (\d+) trigger events") == pulses
    session.shot("event-manager")
    session.click(DIALOG_CLOSE)
    marked = poll(lambda: marker_columns(session.grab()), 20)
    session.shot("markers")
    assert marked, "no event marker over the traces"
    saved = json.loads(sidecar(path).read_text())
    assert [(d["type"], d["channel"], d["enabled"]) for d in saved["events"]["detectors"]] == [
        ("Trigger", "TRIG1", True)]

    # Epochs around the events; one left out of their grand average.
    session.click_and_wait(EPOCH_ICON, EPOCH_TOOLBAR)
    session.click(EPOCH_RUN)
    epochs = session.wait_count(r"performEpoching: produced (\d+) epochs")
    # A pulse too near either end of the recording has no epoch.
    assert pulses - 2 <= epochs <= pulses, (epochs, pulses)
    session.shot("epoch-pane")
    session.click(EPOCH_EXCLUDE)
    session.wait_log(f"recomputeEpochAverage: {epochs - 1} contributing epochs")
    session.click_and_wait(AVERAGE_ICON, COLUMN)
    session.shot("grand-average")
    # Both panes off again: the time-series pane takes the column.
    before = session.grab()
    session.click(EPOCH_ICON)
    session.click(AVERAGE_ICON)
    unfiltered = graph_pixels(session.wait_still(COLUMN, unlike=before))
    session.shot("unfiltered")

    # A 1 Hz high-pass over the whole chain redraws the traces; then first-order HFC.
    session.click_and_wait(FILTER_ICON, DIALOG_TOP)
    session.click(FILTER_CLASS)
    session.click(FILTER_CLASS_HIGH_PASS)
    session.click(FILTER_ADD)
    session.click(FILTER_FREQ)
    session.app.xdotool("type", "--delay", "50", "1")
    session.shot("filter-dialog")
    session.click(FILTER_CHAIN_SWITCH)
    session.wait_log("performing filtering")
    session.shot("filter-on")
    open_dialog = session.grab()
    session.click(FILTER_CLOSE)
    session.wait_still(DIALOG_TOP, unlike=open_dialog)
    session.click_and_wait(DENOISE_ICON, DENOISE_DIALOG)
    session.click(HFC_FIRST_ORDER)
    session.wait_log("setHfc mode: 1")
    session.wait_log("HFC numChannels: ")
    open_dialog = session.shot("hfc")
    session.click(DENOISE_CLOSE)
    session.wait_still(DENOISE_DIALOG, unlike=open_dialog)
    redrawn = poll(lambda: graph_pixels(session.grab()) != unfiltered, 30)
    session.shot("filtered-traces")
    assert redrawn, "the traces were not redrawn"

    # Closed and opened again: the markers, the epochs and the average come back.
    before = session.grab()
    session.click(EPOCH_ICON)
    session.click(AVERAGE_ICON)

    def curves_drawn():
        view = session.wait_still(COLUMN, unlike=before).crop(EPOCH_VIEW)
        return view if len(view.getcolors(maxcolors=1 << 20)) > 20 else None
    epoch_view = wait_until(curves_drawn, 30, "curves in the epoch pane")
    session.shot("filtered-panes")
    close_by_frame(session.app.display, window)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and session.app.windows("^Analysis$"):
        time.sleep(0.2)
    assert not session.app.windows("^Analysis$")
    window = session.open_window()
    marked = poll(lambda: marker_columns(session.grab()), 20)
    session.shot("reopened")
    assert marked, "no markers after reopening"
    session.click(EPOCH_ICON)
    session.click(AVERAGE_ICON)
    same = poll(lambda: differing(session.grab().crop(EPOCH_VIEW), epoch_view) < 0.005, 30)
    session.shot("reopened-panes")
    assert same, "the epoch pane differs"

    # Quit and start again: the session is restored from the sidecar, which the load
    # leaves as it was.
    kept = sidecar(path).read_bytes()
    assert session.app.terminate() == 0
    session = start(run_app, tmp_path)
    choose_recording(session, path)
    box = session.app.wait_window("^Restore session$", timeout=30)
    assert box, session.app.stdout()[-3000:]
    geometry = session.app.xdotool("getwindowgeometry", box[0]).stdout
    x, y = (int(v) for v in re.search(r"Position: (\d+),(\d+)", geometry).groups())
    session.app.wait_drawn(box[0])
    session.shot("restore-session")
    session.click((x + 405, y + 178))  # "Restore", bottom right
    wait_loaded(session, path)
    session.wait_log("setHfc mode: 1")
    assert session.wait_count(r"Found (\d+) trigger events") == pulses
    assert session.wait_count(r"performEpoching: produced (\d+) epochs") == epochs
    session.wait_log(f"recomputeEpochAverage: {epochs - 1} contributing epochs")
    # An absence: a write of the sidecar after the restore would come within this time.
    time.sleep(1)
    assert sidecar(path).read_bytes() == kept
    window = session.open_window()
    marked = poll(lambda: marker_columns(session.grab()), 20)
    session.shot("restored")
    assert marked, "no markers after the restore"

    # Leaving analysis mode takes the window away.
    session.raise_main()
    open_power_menu(session)
    session.shot("power-menu")
    session.click(POWER_DISCONNECT)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and all_windows(session.app, "^Analysis$"):
        time.sleep(0.2)
    assert not all_windows(session.app, "^Analysis$")
    assert session.app.terminate() == 0
