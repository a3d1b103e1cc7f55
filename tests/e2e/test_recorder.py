"""The recorder windows in the real application on the simulated system, driven by
X input: a classic recording read back by MNE-Python, the free-form overwrite
question and the close rule. Positions are the recorder window's fixed layout."""
import ctypes
import ctypes.util
import json
import os
import re
import subprocess
import time
from pathlib import Path

import pytest

import test_shell
from conftest import ANSI, log_file, messages, settings_file, wait_until
from test_shell import ARTIFACTS, connect, open_console, start

RECORDER_BUTTON = (1791, 40)
PROJECT = (300, 153)
SUBJECT = (200, 239)
OPERATOR = (650, 239)
FILE = (400, 415)
TYPE_LIST = (60, 719)
TYPE_BOX = (15, 705, 140, 735)   # the recording-type box, what it shows
LENGTH = (180, 719)
RECORD = (784, 714)
BYPASS = (388, 767)
BYPASS_LABEL = (450, 767)   # toggles the box too


def start_sim(run_app, tmp_path, name, monkeypatch, settings=None, edit=None, **sim):
    """`start` on the default simulated system with top-level keys of its
    configuration added (`failures`, `request_log`, `durations`, ...) and
    `edit(config)` applied."""
    plain = test_shell.sim_config

    def with_keys(path_dir, speed=20, events=None, **plain_keys):
        path = Path(plain(path_dir, speed, events, **plain_keys))
        config = json.loads(path.read_text())
        config.update(sim)
        if edit:
            edit(config)
        path.write_text(json.dumps(config))
        return str(path)

    monkeypatch.setattr(test_shell, "sim_config", with_keys)
    return start(run_app, tmp_path, name, settings=settings)


def requests(path, op):
    """The arguments of each call of `op` in the simulation's request log."""
    path = Path(path)
    if not path.exists():
        return []
    rows = [json.loads(line) for line in path.read_text().splitlines() if line.strip()]
    return [r["args"] for r in rows if r["op"] == op]


def wait_for(condition, timeout=20, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.2)
    raise AssertionError(f"timed out waiting for {what}")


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
        shell.app.wait_drawn(self.window)

    def click(self, point):
        self.shell.click(point, window_origin=self.origin)

    def wait_still(self, box, unlike=None, timeout=30):
        """The screen once this window's box is drawn, still (anew, given unlike)."""
        (ox, oy), (sx, sy) = self.origin, self.shell.origin
        return self.shell.wait_still((box[0] + ox - sx, box[1] + oy - sy, box[2] + ox - sx, box[3] + oy - sy),
                                     unlike=unlike, timeout=timeout)

    def record(self):
        """Presses Record, answering "Sensor Locations Missing" when the press brings
        it: until the box is up, or the press went on without it (a recording started,
        or another box asks)."""
        started = starts(self.shell)
        other_boxes = set(self.shell.app.windows("^(File Exists|Warning)$"))

        def next_step():
            if self.shell.app.windows("^Sensor Locations Missing$"):
                return "asked"
            if starts(self.shell) > started or set(self.shell.app.windows("^(File Exists|Warning)$")) - other_boxes:
                return "went on"
            return None
        self.click(RECORD)
        if wait_until(next_step, 30, "the press of Record to ask or go on") == "asked":
            self.shell.answer_box("Sensor Locations Missing")

    def choose_in_list(self, point, box, steps):
        """Opens the list at point, moves `steps` rows down and takes that row;
        waits until the list has closed and box shows the row taken."""
        before = self.shell.grab()
        self.click(point)
        for _ in range(steps):
            self.shell.app.xdotool("key", "Down")
            time.sleep(0.1)
        self.shell.app.xdotool("key", "Return")
        self.wait_still(box, unlike=before)

    def switch_mode(self):
        """The mode switch, and the form of the other mode drawn."""
        before = self.shell.grab()
        self.click(MODE_SWITCH)
        self.wait_still(STUDY_FORM_TOP, unlike=before)

    def type_into(self, point, text):
        self.click(point)
        self.shell.app.xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        self.shell.app.xdotool("type", "--delay", "30", text)

    def choose_type(self, steps):
        """Opens the recording-type list and takes the row `steps` rows down."""
        self.choose_in_list(TYPE_LIST, TYPE_BOX, steps)

    def wait_pixel(self, point, expected, timeout=10):
        """A pixel of this window, read from the screen."""
        (ox, oy), (sx, sy) = self.origin, self.shell.origin
        return self.shell.wait_pixel((point[0] + ox - sx, point[1] + oy - sy), expected, timeout=timeout)

    def is_open(self):
        return self.window in self.shell.app.windows("^Recorder$")


def recorder_settings(tmp_path, bids_feature=False):
    folder = tmp_path / "recordings"
    folder.mkdir()
    # A threshold of 100 % keeps the disk-usage warning of a well-filled machine
    # out of the recordings of tests not about it.
    settings = {"data_vis": {"recording": {"recording_dir": str(folder), "disk_space_monitor_thresh": 100}}}
    if bids_feature:
        settings["features"] = {"bids": True}
        settings["data_vis"]["recording"]["recorder_bids_mode"] = False
    return settings, folder


def starts(shell):
    """How many recordings the application's output says started (it has each line at
    once, the log file only after its periodic flush)."""
    return len(re.findall(r"Start (BIDS )?recording", shell.app.stdout()))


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
    recorder.record()
    shell.wait_log("Start recording for 3 sec", timeout=30)
    shell.shot("recorder-recording")
    # Refused while recording: the window stays (an absence, looked for this long).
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


def error_lines(shell):
    """The event log's errors, as its mirror in the log file writes them."""
    return [line.split("] ", 1)[1] for line in ANSI.sub("", shell.log()).splitlines()
            if "|error|EventLog]" in line]


def test_a_taken_part_name_ends_the_recording_and_says_why(run_app, tmp_path, monkeypatch):
    """Once the recording runs, a folder is planted at the name of its third part: the
    library cannot create it and ends the recording with its write-error status. The
    recorder window is idle again with a message; the event log has the error and the
    library's reason beside the completion."""
    settings, folder = recorder_settings(tmp_path)
    # Parts of about four seconds of the default system's data each: time enough to
    # plant the name before the recorder comes to it.
    shell = start_sim(run_app, tmp_path, "recorder-write-error", monkeypatch, settings=settings,
                      edit=lambda c: c["systems"][0].update(recording_split_bytes=3_000_000))
    connect(shell)
    recorder = Recorder(shell)
    recorder.type_into(PROJECT, "P1")
    recorder.type_into(SUBJECT, "S01")
    recorder.type_into(FILE, "split")
    recorder.click(BYPASS)
    recorder.record()
    found = []
    wait_for(lambda: found.extend((folder / "P1" / "sub-S01").glob("*_file-split_raw.fif")) or found,
             what="the recording's first part")
    # Planted after the start, which clears every former part of the name.
    taken = found[0].with_name(found[0].name.replace("_raw.fif", "_raw-2.fif"))
    (taken / "planted").mkdir(parents=True)
    shell.shot("recording-with-a-taken-part-name")
    shell.wait_log("Recording ended due to a write error", timeout=120)
    assert shell.app.wait_window("^Warning$", timeout=20), shell.log()[-3000:]
    wait_for(lambda: any(l.endswith(f"Cannot create {taken}: File exists") for l in error_lines(shell)),
             what="the library's reason in the event log")
    shell.shot("write-error")
    lines = messages(shell.log())
    # Not complete: ended early, and where what was written is.
    assert not any(l.startswith("Recording complete: ") for l in lines), lines[-20:]
    early = [i for i, l in enumerate(lines) if l.startswith("Recording ended early; ")]
    assert len(early) == 1, lines[-20:]
    assert lines[early[0]] == f"Recording ended early; what was written is in {found[0]}", lines[-20:]
    assert "Recording ended due to a write error" in lines[early[0]:], lines[-20:]
    errors = error_lines(shell)
    assert errors[-2:] == ["Recording ended due to a write error",
                           f"Recording write failed: Cannot create {taken}: File exists"], errors
    # Idle: Record again (the parts before the taken name are kept), and the window closes.
    assert (found[0].with_name(found[0].name.replace("_raw.fif", "_raw-1.fif"))).is_file()
    shell.answer_box("Warning")
    close_by_frame(shell.app.display, recorder.window)
    wait_for(lambda: not recorder.is_open(), timeout=10, what="the idle recorder window closed")
    # The event log as the operator reads it, in the console panel.
    open_console(shell)
    shell.shot("event-log")
    assert shell.app.terminate() == 0


STUDY = "Oddball1"
# The study form (BIDS mode): below the mode switch's row.
MODE_SWITCH = (122, 112)
STUDY_BOX = (220, 189)
BIDS_SUBJECT = (220, 275)
TASK_LIST = (650, 275)
TASK_BOX = (465, 262, 760, 290)      # the task box, what it shows
STUDY_FORM_TOP = (120, 175, 420, 205)  # around the study box
FIRST_NAME = (230, 576)
BIRTHDAY = (648, 576)


def validator():
    return str(test_shell.SOURCE / ".node" / "node_modules" / ".bin" / "bids-validator")


def create_study(tmp_path, bids_root):
    """The study is made before start by the study manager itself, through the
    backend driver of the interop tests: numbered sessions, first name and
    birthday required, a timed and an epoched task on the digital trigger "Stim"."""
    build = Path(os.environ.get("VANTREL_FIFF_TOOL_DIR")
                 or Path(os.environ.get("VANTREL_BUILD_DIR", "")) / "tests" / "interop")
    driver = build / "backend_record_driver"
    if not driver.exists():
        pytest.skip("backend_record_driver not built")
    out = tmp_path / "study-driver"
    (out / "home").mkdir(parents=True)
    profile = {"requireFirstName": True, "requireBirthday": True, "sessionMode": "numbered",
               "taskDefinitions": [
                   {"name": "rest", "recordingMode": "timed", "lengthSec": 3, "channels": ["AI1", "Stim"]},
                   {"name": "oddball", "recordingMode": "epoched", "epochCount": 3, "epochTrigger": "Stim",
                    "channels": ["Stim"]}]}
    steps = {"system": "VantrelSim", "address": "127.0.0.1", "steps": [
        {"op": "setBidsRoot", "path": str(bids_root)},
        {"op": "createStudy", "name": STUDY,
         "description": {"authors": ["A. Author"], "license": "CC0", "readme": "Oddball study\n"},
         "profile": profile}]}
    (out / "steps.json").write_text(json.dumps(steps))
    env = dict(os.environ, HOME=str(out / "home"),
               VANTREL_SIM_CONFIG=str(test_shell.SOURCE / "vantrel/configs/default.json"))
    res = subprocess.run([str(driver), str(out / "steps.json"), str(out)], env=env, capture_output=True,
                         text=True, timeout=300)
    assert res.returncode == 0, res.stderr[-3000:]
    assert (bids_root / STUDY / ".vantrel-study.json").exists(), list(bids_root.rglob("*"))


def test_freeform_and_study_recordings(run_app, tmp_path, monkeypatch):
    settings, folder = recorder_settings(tmp_path, bids_feature=True)
    bids_root = tmp_path / "bids"
    bids_root.mkdir()
    settings["data_vis"]["recording"]["bids_recording_dir"] = str(bids_root)
    settings["data_vis"]["filters"] = {"line_freq": 50}
    create_study(tmp_path, bids_root)
    # The epoch trigger of the study's tasks, as the trigger page stores it.
    systems = settings_file(tmp_path).parent / "systems"
    systems.mkdir(parents=True, exist_ok=True)
    (systems / "5a17.json").write_text(json.dumps({"triggers": {"analog": [], "digital": [
        {"conf": "BIT", "identNum": 1, "mask": 1, "name": "Stim"}]}}))
    shell = start_sim(run_app, tmp_path, "recorder-freeform", monkeypatch, settings=settings,
                      signal={"stimulus": {"enabled": True, "interval_s": 0.4, "jitter_s": 0.0, "width_ms": 40}})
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
    recorder.record()
    shell.wait_log("Recording complete: ", timeout=60)
    name = f"run_{time.strftime('%Y%m%d')}_S01_raw.fif"
    target = folder / "none" / "sub-S01" / name
    assert target.exists(), list(folder.rglob("*"))
    first = target.stat().st_mtime_ns

    # Cancel leaves the file alone.
    recorder.record()
    assert shell.app.wait_window("^File Exists$", timeout=20)
    shell.shot("freeform-file-exists")
    shell.answer_box("File Exists", button="Cancel")
    # The answer handled once the box has gone: no recording started.
    wait_for(lambda: not shell.app.windows("^File Exists$"), what="the File Exists box to go")
    assert starts(shell) == 1, shell.app.stdout()[-3000:]
    assert target.stat().st_mtime_ns == first
    assert shell.log().count("Recording complete: ") == 1

    # OK replaces it.
    recorder.record()
    shell.answer_box("File Exists")
    shell.wait_log("Recording complete: ", timeout=60, count=2)
    assert target.stat().st_mtime_ns != first

    # Into the study: the mode switch, the study, a new subject with its session
    # prefilled, the required participant fields; "rest" presets Timed 3.
    recorder.switch_mode()
    recorder.type_into(STUDY_BOX, STUDY)
    shell.app.xdotool("key", "Tab")
    recorder.type_into(BIDS_SUBJECT, "01")
    shell.app.xdotool("key", "Tab")
    recorder.type_into(FIRST_NAME, "Ann")
    recorder.type_into(BIRTHDAY, "1980/01/02")
    shell.shot("study-filled")
    shell.wait_log("Task channel filter", timeout=10)
    recorder.record()
    shell.wait_log("Start BIDS recording", timeout=30)
    shell.wait_log("Recording complete: ", timeout=60, count=3)
    meg = bids_root / STUDY / "sub-01" / "ses-01" / "meg"
    assert (meg / "sub-01_ses-01_task-rest_run-01_meg.fif").exists(), list(bids_root.rglob("*"))
    shell.shot("study-rest-recorded")

    # "oddball" presets Epoch 3 on the trigger; the recording stops at the third epoch.
    recorder.choose_in_list(TASK_LIST, TASK_BOX, 1)
    shell.shot("study-oddball")
    recorder.record()
    shell.wait_log("Recording complete: ", timeout=60, count=4)
    assert (meg / "sub-01_ses-01_task-oddball_run-01_meg.fif").exists(), list(meg.iterdir())
    shell.shot("study-oddball-recorded")
    assert shell.app.terminate() == 0

    study = bids_root / STUDY
    res = subprocess.run([validator(), str(study), "--json"], capture_output=True, text=True, timeout=600)
    report = json.loads(res.stdout)
    assert report["issues"]["errors"] == [], json.dumps(report["issues"]["errors"], indent=1)[:4000]
    mne_bids = pytest.importorskip("mne_bids")
    for task in ("rest", "oddball"):
        path = mne_bids.BIDSPath(subject="01", session="01", task=task, run="01", datatype="meg", root=study)
        raw = mne_bids.read_raw_bids(path, verbose="error")
        if task == "rest":
            assert raw.n_times == round(3 * raw.info["sfreq"])
        else:
            assert raw.n_times > 0
    rows = [line.split("\t") for line in (study / "participants.tsv").read_text().splitlines()]
    row = dict(zip(rows[0], next(r for r in rows[1:] if r[0] == "sub-01")))
    assert "Ann" in row.values() and "1980/01/02" in "".join(row.values()).replace("-", "/"), row


def tick_dont_show_again(shell, title):
    """Ticks the box's "Don't show again" square, at its bottom left."""
    boxes = shell.app.wait_window(f"^{title}$", timeout=20)
    assert boxes, f"no {title!r} box"
    geometry = shell.app.xdotool("getwindowgeometry", boxes[-1]).stdout
    x, y = map(int, re.search(r"Position: (\d+),(\d+)", geometry).groups())
    h = int(re.search(r"Geometry: \d+x(\d+)", geometry).group(1))
    shell.app.wait_drawn(boxes[-1])
    shell.click((23, h - 22), window_origin=(x, y))


def recording_warning_enabled(home):
    data = json.loads(settings_file(home).read_text())
    return data.get("data_vis", {}).get("recording", {}).get("disk_space_monitor_on_recording_enable")


def sensors_ready(config):
    """Every sensor card's four sensors ready from the start."""
    number = 0
    for slot in config["systems"][0]["chassis"][0]["slots"]:
        if slot["card"] == "sensor":
            slot["sensors"] = [{"id": 4000 + number + p, "initial": 5} for p in range(4)]
            number += 4


LOCALIZE_HEAD = (440, 715)
LOCALIZE_FACE = (380, 698)  # inside the button, clear of its text


def test_head_localisation_and_disk_space(run_app, tmp_path, monkeypatch):
    settings, folder = recorder_settings(tmp_path)
    # A threshold of 0 makes every recording start above it.
    settings["data_vis"]["recording"]["disk_space_monitor_thresh"] = 0
    # Coils placed on the head (the HPI card's first three coils).
    systems = settings_file(tmp_path).parent / "systems"
    systems.mkdir(parents=True, exist_ok=True)
    places = [{"number": n, "position": p} for base in (0, 96) for n, p in
              zip((base + 1, base + 2, base + 3), ("Nasion", "LPA", "RPA"))]
    (systems / "5a17.json").write_text(json.dumps({"hpi": {"hpi_positions": places}}))
    request_log = tmp_path / "requests.jsonl"
    # The first HPI scan fails; every recording's disk fills after a few seconds of data.
    shell = start_sim(run_app, tmp_path, "recorder-hpi-disk", monkeypatch, settings=settings, edit=sensors_ready,
                      request_log=str(request_log),
                      failures=[{"op": "StartHpiScan", "times": 1, "message": "coil 2 not found"},
                                {"op": "StartRecording", "disk_full_after_s": 20}])
    connect(shell)
    # The sensors localised from the control centre's third step.
    shell.click(test_shell.STEP_CLICK[2])
    shell.wait_log("Sensor localization complete", timeout=240)
    recorder = Recorder(shell)
    recorder.type_into(FILE, "disk")
    recorder.choose_type(1)

    # Too long for the disk: refused with its warning, nothing recorded.
    recorder.type_into(LENGTH, "2000000000")
    recorder.click(BYPASS)
    recorder.click(RECORD)
    assert shell.app.wait_window("^Warning$", timeout=20), shell.log()[-3000:]
    shell.shot("not-enough-space")
    shell.answer_box("Warning")
    assert "Start recording" not in shell.log()
    assert not list(folder.rglob("*.fif"))
    recorder.click(BYPASS)

    # A failed head localisation, accepted: the button goes active and Record records.
    shell.shot("hpi-initial")
    recorder.click(LOCALIZE_HEAD)
    assert shell.app.wait_window("^HPI Scan Failed$", timeout=60), shell.log()[-3000:]
    shell.shot("hpi-failed")
    shell.answer_box("HPI Scan Failed")
    recorder.wait_pixel(LOCALIZE_FACE, test_shell.rgb("#3b9624"))
    shell.shot("hpi-accepted")
    assert len(requests(request_log, "StartHpiScan")) == 1
    recorder.type_into(LENGTH, "120")
    recorder.click(RECORD)
    shell.wait_log("Start recording for 120 sec", timeout=30)
    assert shell.app.wait_window("^Warning$", timeout=20)
    shell.shot("above-threshold")
    tick_dont_show_again(shell, "Warning")
    shell.answer_box("Warning")

    # During the recording Localize Head starts nothing, and the bypass unchecked
    # again leaves Stop enabled.
    recorder.click(LOCALIZE_HEAD)
    recorder.click(BYPASS)
    recorder.click(BYPASS_LABEL)
    shell.shot("recording-bypass-unchecked")
    assert len(requests(request_log, "StartHpiScan")) == 1
    recorder.click(RECORD)
    shell.wait_log("Recording complete: ", timeout=30)
    assert "Recording ended due to being out of disk space" not in shell.log()
    # The box ticked: the settings file says so within its save interval.
    wait_for(lambda: recording_warning_enabled(tmp_path) is False, timeout=25,
             what="the recording disk warning turned off in the settings file")

    # The next recording runs until the disk fills: its own warning, and no
    # usage warning any more.
    recorder.click(BYPASS)
    recorder.record()
    shell.wait_log("Start recording for 120 sec", timeout=30, count=2)
    shell.wait_log("Recording ended due to being out of disk space", timeout=90)
    assert shell.app.wait_window("^Warning$", timeout=20)
    shell.shot("disk-full")
    shell.answer_box("Warning")
    # The full disk ended it early: not complete, and the log says where its data are.
    assert shell.log().count("Recording complete: ") == 1
    assert shell.log().count("Recording ended early; what was written is in ") == 1
    assert shell.app.terminate() == 0


CROWD = "Crowd"
CROWD_SIZE = 587202


def crowd_study(bids_root):
    """A shared study whose participants table lists more than half a million people."""
    study = bids_root / CROWD
    study.mkdir(parents=True)
    (study / "dataset_description.json").write_text(json.dumps({"Name": CROWD, "BIDSVersion": "1.9.0"}))
    rows = "".join(f"sub-{i:06d}\t{20 + i % 50}\n" for i in range(CROWD_SIZE))
    (study / "participants.tsv").write_text("participant_id\tage\n" + rows)


# In the open Subject list, away from the text: its first and its sixth row.
SUBJECT_ROW_1 = (380, 321)
SUBJECT_ROW_6 = (380, 506)
SUBJECT_ROW = (75, 92, 99)     # a row not lit
WINDOW_BODY = (5, 28, 38)      # what the sixth row covers


def test_the_subject_list_of_a_crowded_study(run_app, tmp_path, monkeypatch):
    """The Subject list of a study of 587 202 participants opens on Down once
    they are read, and narrows to what is typed, at once."""
    settings, _ = recorder_settings(tmp_path, bids_feature=True)
    bids_root = tmp_path / "bids"
    crowd_study(bids_root)
    settings["data_vis"]["recording"]["bids_recording_dir"] = str(bids_root)
    shell = start_sim(run_app, tmp_path, "recorder-crowd", monkeypatch, settings=settings)
    connect(shell)
    recorder = Recorder(shell)
    recorder.switch_mode()
    recorder.type_into(STUDY_BOX, CROWD)
    shell.app.xdotool("key", "Tab")
    recorder.click(BIDS_SUBJECT)

    # The participants are read off the GUI thread: Down opens the list once they are in.
    def opened():
        shell.app.xdotool("key", "Down")
        try:
            recorder.wait_pixel(SUBJECT_ROW_6, SUBJECT_ROW, timeout=2)
            return True
        except AssertionError:
            shell.app.xdotool("key", "Escape")
            return False
    wait_for(opened, timeout=60, what="the Subject list of every participant")
    shell.shot("crowd-open")

    shell.app.xdotool("type", "--delay", "30", "587201")
    recorder.wait_pixel(SUBJECT_ROW_6, WINDOW_BODY, timeout=10)
    recorder.wait_pixel(SUBJECT_ROW_1, SUBJECT_ROW, timeout=1)
    shell.shot("crowd-one-participant")
    shell.app.xdotool("key", "BackSpace")
    # 587200 and 587201 begin with the text; 058720, 158720 ... hold it.
    recorder.wait_pixel(SUBJECT_ROW_6, SUBJECT_ROW, timeout=10)
    shell.shot("crowd-narrowed")
    assert shell.app.terminate() == 0
