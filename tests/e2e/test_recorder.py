"""The recorder windows in the real application on the simulated system, driven by
X input: a classic recording read back by MNE-Python, the free-form overwrite
question and the close rule. Positions are the recorder window's fixed layout."""
import ctypes
import ctypes.util
import re
import time
from pathlib import Path

import pytest

from conftest import log_file
from test_shell import ARTIFACTS, connect, start

RECORDER_BUTTON = (1791, 40)
PROJECT = (300, 153)
SUBJECT = (200, 239)
OPERATOR = (650, 239)
FILE = (400, 415)
TYPE_LIST = (60, 719)
LENGTH = (180, 719)
RECORD = (784, 714)
BYPASS = (388, 767)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def close_by_frame(display, window):
    """Sends WM_DELETE_WINDOW, what a window manager's close button sends (Xvfb has none)."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x11.XOpenDisplay(display.encode())
    assert d, "no display"
    event = _Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = x11.XInternAtom(d, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(d, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(d)
    x11.XCloseDisplay(d)


class Recorder:
    """The open recorder window of a running shell."""

    def __init__(self, shell):
        self.shell = shell
        shell.click(RECORDER_BUTTON)
        windows = shell.app.wait_window("^Recorder$", timeout=30)
        assert windows, shell.app.stdout()[-3000:]
        self.window = windows[0]
        geometry = shell.app.xdotool("getwindowgeometry", self.window).stdout
        assert "Geometry: 880x850" in geometry
        x, y = re.search(r"Position: (\d+),(\d+)", geometry).groups()
        self.origin = (int(x), int(y))
        time.sleep(1)

    def click(self, point):
        self.shell.click(point, window_origin=self.origin)

    def type_into(self, point, text):
        self.click(point)
        self.shell.app.xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        self.shell.app.xdotool("type", "--delay", "30", text)

    def choose_type(self, steps):
        """Opens the recording-type list and moves `steps` rows down."""
        self.click(TYPE_LIST)
        for _ in range(steps):
            self.shell.app.xdotool("key", "Down")
            time.sleep(0.1)
        self.shell.app.xdotool("key", "Return")
        time.sleep(0.3)

    def is_open(self):
        return self.window in self.shell.app.windows("^Recorder$")


def recorder_settings(tmp_path, bids_feature=False):
    folder = tmp_path / "recordings"
    folder.mkdir()
    settings = {"data_vis": {"recording": {"recording_dir": str(folder)}}}
    if bids_feature:
        settings["features"] = {"bids": True}
        settings["data_vis"]["recording"]["recorder_bids_mode"] = False
    return settings, folder


def answer_if_asked(shell, title, timeout=5):
    if shell.app.wait_window(f"^{title}$", timeout=timeout):
        shell.answer_box(title)
        return True
    return False


def test_classic_recording_is_read_by_mne(run_app, tmp_path):
    mne = pytest.importorskip("mne")
    settings, folder = recorder_settings(tmp_path)
    shell = start(run_app, tmp_path, "recorder-classic", settings=settings)
    connect(shell)
    recorder = Recorder(shell)
    shell.shot("recorder-open")
    recorder.type_into(PROJECT, "P1")
    recorder.type_into(SUBJECT, "S01")
    recorder.type_into(FILE, "rest")
    recorder.choose_type(1)
    recorder.type_into(LENGTH, "3")
    # The simulated system has HPI coils but no head localisation yet.
    recorder.click(BYPASS)
    shell.shot("recorder-filled")
    recorder.click(RECORD)
    answer_if_asked(shell, "Sensor Locations Missing")
    shell.wait_log("Start recording for 3 sec", timeout=30)
    shell.shot("recorder-recording")
    # Refused while recording: the window stays.
    close_by_frame(shell.app.display, recorder.window)
    time.sleep(1)
    assert recorder.is_open()
    shell.wait_log("Recording complete: ", timeout=60)
    shell.shot("recorder-done")
    line = [l for l in shell.log().splitlines() if "Recording complete: " in l][-1]
    path = Path(line.split("Recording complete: ", 1)[1].strip())
    assert path.parent == folder / "P1" / "sub-S01", line
    assert re.fullmatch(r"\d{8}_\d{6}_sub-S01_file-rest_raw\.fif", path.name), path.name
    raw = mne.io.read_raw_fif(path, preload=False, verbose="error")
    assert raw.n_times == round(3 * raw.info["sfreq"])

    # Idle: the close goes through and the next press makes a fresh window.
    close_by_frame(shell.app.display, recorder.window)
    deadline = time.monotonic() + 10
    while recorder.is_open() and time.monotonic() < deadline:
        time.sleep(0.2)
    assert not recorder.is_open()
    again = Recorder(shell)
    assert again.window != recorder.window
    shell.shot("recorder-reopened")
    assert shell.app.terminate() == 0


def test_freeform_overwrite_question(run_app, tmp_path):
    settings, folder = recorder_settings(tmp_path, bids_feature=True)
    shell = start(run_app, tmp_path, "recorder-freeform", settings=settings)
    connect(shell)
    recorder = Recorder(shell)
    # The free-form rows sit one switch row lower than in the classic window.
    down = 36
    recorder.type_into((SUBJECT[0], SUBJECT[1] + down), "S01")
    recorder.type_into((FILE[0], FILE[1] + down), "run_%d_%s")
    recorder.choose_type(1)
    recorder.type_into(LENGTH, "1")
    recorder.click(BYPASS)
    shell.shot("freeform-filled")
    recorder.click(RECORD)
    answer_if_asked(shell, "Sensor Locations Missing")
    shell.wait_log("Recording complete: ", timeout=60)
    name = f"run_{time.strftime('%Y%m%d')}_S01_raw.fif"
    target = folder / "none" / "sub-S01" / name
    assert target.exists(), list(folder.rglob("*"))
    first = target.stat().st_mtime_ns

    # Cancel leaves the file alone.
    recorder.click(RECORD)
    answer_if_asked(shell, "Sensor Locations Missing")
    assert shell.app.wait_window("^File Exists$", timeout=20)
    shell.shot("freeform-file-exists")
    shell.answer_box("File Exists", button="Cancel")
    time.sleep(2)
    assert target.stat().st_mtime_ns == first
    assert shell.log().count("Recording complete: ") == 1

    # OK replaces it.
    recorder.click(RECORD)
    answer_if_asked(shell, "Sensor Locations Missing")
    shell.answer_box("File Exists")
    shell.wait_log("Recording complete: ", timeout=60, count=2)
    assert target.stat().st_mtime_ns != first
    assert shell.app.terminate() == 0


def test_disk_space_dialogs(run_app, tmp_path):
    settings, folder = recorder_settings(tmp_path)
    # A threshold of 0 makes every recording start above it.
    settings["data_vis"]["recording"]["disk_space_monitor_thresh"] = 0
    shell = start(run_app, tmp_path, "recorder-disk", settings=settings)
    connect(shell)
    recorder = Recorder(shell)
    recorder.type_into(FILE, "disk")
    recorder.choose_type(1)
    recorder.type_into(LENGTH, "2000000000")
    recorder.click(BYPASS)
    recorder.click(RECORD)
    answer_if_asked(shell, "Sensor Locations Missing")
    assert shell.app.wait_window("^Warning$", timeout=20), shell.log()[-3000:]
    shell.shot("not-enough-space")
    shell.answer_box("Warning")
    assert "Start recording" not in shell.log()
    assert not list(folder.rglob("*.fif"))

    recorder.type_into(LENGTH, "2")
    recorder.click(RECORD)
    answer_if_asked(shell, "Sensor Locations Missing")
    shell.wait_log("Start recording for 2 sec", timeout=30)
    assert shell.app.wait_window("^Warning$", timeout=20)
    shell.shot("above-threshold")
    shell.answer_box("Warning")
    shell.wait_log("Recording complete: ", timeout=60)
    assert shell.app.terminate() == 0
