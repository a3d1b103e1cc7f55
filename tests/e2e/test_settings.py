"""The settings window under Xvfb on the simulated system, opened from the header's
gear and driven by X input: rename, diagnostics, disk check, LSL refused for the cleared name,
the HPI frequency, triggers as the chassis receives them, a parameter file chosen
through the file dialog, the close on disconnect. Positions are the window's own
layout (it opens at the screen's corner, 770 x 760: selector rows from y 120 every
40 px)."""
import json
import os
import re
import shutil
import subprocess
import time
from pathlib import Path

from conftest import settings_file, wait_still
from test_recorder import requests, start_sim, wait_for
from test_shell import POWER_ENTRY, connect, open_power_menu, rgb, start

GEAR = (1869, 40)
ROW_X = 100
ROWS = ["System", "Update", "LSL", "HPIConfig", "Trigger", "Appearance", "About"]
NAME_FIELD = (355, 152)
APPLY = (280, 190)
RESET = (390, 190)
GENERATE = (292, 272)
LSL_BUTTON = (305, 184)
FREQUENCY_FIELD = (262, 238)
ANALOG_ADD = (705, 165)
ANALOG_ROW = {"name": (315, 180), "threshold": (589, 180), "confirm": (660, 180)}
DIGITAL_ADD = (705, 339)
DIGITAL_ROW = {"name": (315, 360), "bit": (590, 360), "confirm": (660, 360), "delete": (720, 360)}
# Without analog rows the digital section sits one row (70 px) higher.
DIGITAL_FIRST = -70
PALETTE = (441, 189)
PALETTE_RED_GREEN = (441, 255)
STEP_FACE = (245, 100)
UPDATE_SYSTEM = (312, 248)
OPEN_PARAMS = (607, 344)
INSTALL = (281, 381)
NEW_STUDY = (300, 294)
STUDY_NAME = (552, 630)
PAGE_AREA = (500, 500)
SAVE_STUDY = (286, 721)
PAGE = (210, 105, 760, 420)          # the upper part of the page shown
PALETTE_LIST = (380, 200, 520, 270)  # the palette list, open below its box


class Settings:
    def __init__(self, shell):
        self.shell = shell
        found = shell.app.wait_window("^Settings$", timeout=30)
        assert found, shell.app.stdout()[-3000:]
        self.window = found[0]
        geometry = shell.app.xdotool("getwindowgeometry", self.window).stdout
        assert "Geometry: 770x760" in geometry
        self.origin = tuple(map(int, re.search(r"Position: (\d+),(\d+)", geometry).groups()))

    def move(self, x, y):
        """Off the main window's steps (there is no window manager to do it)."""
        self.shell.app.xdotool("windowmove", "--sync", self.window, str(x), str(y))
        geometry = self.shell.app.xdotool("getwindowgeometry", self.window).stdout
        self.origin = tuple(map(int, re.search(r"Position: (\d+),(\d+)", geometry).groups()))

    def click(self, point):
        self.shell.app.xdotool("windowraise", self.window)
        self.shell.click(point, window_origin=self.origin)

    def wait_still(self, box, unlike=None, timeout=30):
        """The screen once this window's box is drawn, still (anew, given unlike)."""
        x, y = self.origin
        return wait_still(self.shell.app.display, (x + box[0], y + box[1], x + box[2], y + box[3]), unlike=unlike,
                          timeout=timeout)

    def click_and_wait(self, point, box):
        """Clicks point and waits until box shows what the click drew, still."""
        before = self.shell.grab()
        self.click(point)
        return self.wait_still(box, unlike=before)

    def page(self, key):
        """Another page, drawn."""
        self.click_and_wait((ROW_X, 120 + 40 * ROWS.index(key)), PAGE)

    def replace_text(self, point, text):
        self.click(point)
        self.shell.app.xdotool("key", "--clearmodifiers", "ctrl+a")
        self.shell.app.xdotool("type", "--delay", "40", text)


def per_system_files(home):
    config = Path(home) / ".local/share/Vantrel/config"
    return [p for p in config.rglob("*.json") if p != settings_file(home)]


def up(point):
    return (point[0], point[1] + DIGITAL_FIRST)


def test_settings_road(run_app, tmp_path, monkeypatch):
    request_log = tmp_path / "requests.jsonl"
    # Diagnostics long enough to press "Generate" again while they run.
    shell = start_sim(run_app, tmp_path, "settings", monkeypatch, request_log=str(request_log),
                      durations={"diagnostics": 60})
    connect(shell)
    # Device actions wait for the chassis configuration.
    shell.wait_log("Selected active helmet slot", timeout=60)
    # The control centre drawn on the configuration: its first step waits for the operator.
    shell.wait_pixel(STEP_FACE, rgb("#d36737"))
    shell.click(GEAR)
    settings = Settings(shell)
    shell.wait_log("Check settings disk usage")
    assert re.search(r"Disk space utilization for ", shell.log())

    settings.replace_text(NAME_FIELD, "LabA")
    settings.click(APPLY)
    shell.wait_log("Setting system name: LabA")
    settings.click(RESET)
    shell.wait_log("Clearing system name")
    assert requests(request_log, "SetSystemName")[0]["name"] == "LabA"

    # The collection script is not installed here: only the chassis report is
    # pulled, into a fresh private folder under /tmp, and handed over beside it.
    settings.click(GENERATE)
    # The request log is written at once (the log file only on its periodic flush).
    wait_for(lambda: requests(request_log, "PullDiagnostics"), what="the diagnostics request")
    private = Path(requests(request_log, "PullDiagnostics")[0]["outDir"])
    # Disabled until the report is in. (Another point of the button: xdotool's
    # synchronous move waits long for a pointer already in place.)
    settings.click((GENERATE[0] + 30, GENERATE[1]))
    shell.wait_log("Diagnostics complete ", timeout=60)
    line = [m for m in shell.log().splitlines() if "Diagnostics complete " in m][-1]
    report = Path(line.split("Diagnostics complete ", 1)[1].strip())
    try:
        assert private.parent == Path("/tmp") and re.fullmatch(r"vantrel-gui-diagnostics-\w{6}", private.name), private
        # The private folder is gone once the bundle is handed over.
        assert not os.path.lexists(private), private
        assert report.parent == Path("/tmp") and re.fullmatch(r"vantrel-diagnostics-\w{6}", report.name), line
        assert report.stat().st_mode & 0o777 == 0o700, oct(report.stat().st_mode)
        assert (report / "chassis-report.txt").is_file()
    finally:
        for made, pattern in ((private, r"vantrel-gui-diagnostics-\w{6}"), (report, r"vantrel-diagnostics-\w{6}")):
            if made.parent == Path("/tmp") and re.fullmatch(pattern, made.name):
                shutil.rmtree(made, ignore_errors=True)
    assert shell.log().count("Start diagnostics") == 1
    assert "Diagnostics collection already running" not in shell.log()
    assert len(requests(request_log, "PullDiagnostics")) == 1

    # The liblsl staged beside the executable is found without VANTREL_LIBLSL, and
    # refuses the system's name just cleared as a stream name; the page says so too.
    settings.page("LSL")
    settings.click(LSL_BUTTON)
    shell.wait_log("Failed to start LSL stream: The name of a stream must be non-empty")
    assert "LSL library not available" not in shell.log()
    assert "LSL Enabled" not in shell.log()
    shell.shot("lsl-refused")

    settings.page("HPIConfig")
    settings.replace_text(FREQUENCY_FIELD, "23.5")
    shell.app.xdotool("key", "Tab")

    # The digital trigger first, on its highest bit: it gets number 1, the analog one 2.
    settings.page("Trigger")
    settings.click(up(DIGITAL_ADD))
    settings.replace_text(up(DIGITAL_ROW["name"]), "Stim1")
    before = shell.grab()
    settings.click(up(DIGITAL_ROW["bit"]))
    for _ in range(31):
        shell.app.xdotool("key", "Down")
    shell.app.xdotool("key", "Return")
    # The list closed, the box showing the bit taken.
    bit = up(DIGITAL_ROW["bit"])
    settings.wait_still((bit[0] - 50, bit[1] - 13, bit[0] + 50, bit[1] + 13), unlike=before)
    shell.shot("bit-31")
    settings.click(up(DIGITAL_ROW["confirm"]))
    settings.click(ANALOG_ADD)
    settings.replace_text(ANALOG_ROW["name"], "Ana1")
    settings.replace_text(ANALOG_ROW["threshold"], "2.5")
    settings.click(ANALOG_ROW["confirm"])
    wait_for(lambda: requests(request_log, "ConfigureAnalogTrigger"), what="the analog trigger")
    assert requests(request_log, "ConfigureDigitalTrigger") == [
        {"triggerNumber": 1, "name": "Stim1", "channel": 1, "condition": 0, "mask": 0x80000000, "enable": True}]
    assert requests(request_log, "ConfigureAnalogTrigger")[0]["triggerNumber"] == 2
    # The confirmed row's "Test" stands where its confirm icon was; leaving the page ends it.
    settings.click(DIGITAL_ROW["confirm"])
    shell.wait_log("Toggle trigger 1")
    shell.wait_log("Connect trigger data")
    settings.page("System")
    shell.wait_log("Disconnect trigger data")
    # Deleted, its number goes to the next trigger confirmed.
    settings.page("Trigger")
    settings.click(DIGITAL_ROW["delete"])
    wait_for(lambda: requests(request_log, "DisableTrigger"), what="the trigger disabled")
    assert requests(request_log, "DisableTrigger") == [{"triggerNumber": 1}]
    settings.click(DIGITAL_ADD)
    settings.replace_text(DIGITAL_ROW["name"], "Stim3")
    settings.click(DIGITAL_ROW["confirm"])
    wait_for(lambda: len(requests(request_log, "ConfigureDigitalTrigger")) == 2, what="the second digital trigger")
    third = requests(request_log, "ConfigureDigitalTrigger")[1]
    assert (third["triggerNumber"], third["name"]) == (1, "Stim3")

    settings.move(1140, 120)
    settings.page("Appearance")
    settings.click_and_wait(PALETTE, PALETTE_LIST)
    settings.click(PALETTE_RED_GREEN)
    shell.wait_pixel(STEP_FACE, (0xE6, 0x9F, 0x00))
    shell.shot("red-green")

    # A parameter file chosen through the file dialog, typed as an operator would.
    params = tmp_path / "site.params"
    params.write_bytes(b"\0" * 1024)
    settings.page("Update")
    settings.click(OPEN_PARAMS)
    # Typed, its name is offered in the chooser's suggestion popup as well; the
    # click on Install right after the chooser has gone must not go to that popup.
    shell.app.choose_file(params)
    settings.click(INSTALL)
    shell.wait_log(f"Installing parameter file: {params}")
    shell.shot("installing")
    # While it runs, "Install" and the folder button do nothing.
    settings.click((INSTALL[0] + 20, INSTALL[1]))
    settings.click(OPEN_PARAMS)
    assert not shell.app.wait_window("^Load configuration$", timeout=2)
    wait_for(lambda: requests(request_log, "InstallParameterFile"), what="the install request")
    assert requests(request_log, "InstallParameterFile") == [{"path": str(params)}]
    assert shell.log().count("Installing parameter file: ") == 1

    # No update file: the update closes the window and starts no file server.
    settings.click(UPDATE_SYSTEM)
    shell.wait_log("No valid uri for update")
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and shell.app.windows("^Settings$"):
        time.sleep(0.2)
    assert shell.app.windows("^Settings$") == []
    # Nothing of the application listens, on the update port or any other.
    listening = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True).stdout
    assert f"pid={shell.app.proc.pid}," not in listening
    shell.click(GEAR)
    settings = Settings(shell)

    # A disconnect from the power menu closes the window.
    open_power_menu(shell)
    shell.click(POWER_ENTRY[0])
    shell.answer_box("Disconnect")
    shell.wait_log("Disconnect from chassis")
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and shell.app.windows("^Settings$"):
        time.sleep(0.2)
    assert shell.app.windows("^Settings$") == []
    shell.shot("after-disconnect")
    assert shell.app.terminate() == 0

    stored = json.dumps([json.loads(p.read_text()) for p in per_system_files(tmp_path)])
    for expected in ("23.5", "Ana1", "Stim3"):
        assert expected in stored, expected
    assert "Stim1" not in stored
    assert json.loads(settings_file(tmp_path).read_text())["appearance"]["colorblind_palette"] == 1


def test_study_builder_with_bids(run_app, tmp_path):
    bids_root = tmp_path / "bids"
    bids_root.mkdir()
    shell = start(run_app, tmp_path, "settings-bids",
                  settings={"features": {"bids": True},
                            "data_vis": {"recording": {"bids_recording_dir": str(bids_root)}}})
    connect(shell)
    shell.click(GEAR)
    settings = Settings(shell)
    # "Study Builder" between "Trigger Config" and "Appearance"
    settings.click_and_wait((ROW_X, 120 + 40 * 5), PAGE)
    settings.click(NEW_STUDY)
    settings.replace_text(STUDY_NAME, "Study1")
    # The editor is taller than the page area: to its end, where "Save Study" is,
    # once it has scrolled there.
    settings.click(PAGE_AREA)
    before = shell.grab()
    for _ in range(40):
        shell.app.xdotool("click", "5")
    settings.wait_still((200, 100, 760, 750), unlike=before)
    settings.click(SAVE_STUDY)
    folder = bids_root / "Study1"
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and not (folder / ".vantrel-study.json").exists():
        time.sleep(0.2)
    for name in ("dataset_description.json", "README", ".vantrel-study.json"):
        assert (folder / name).exists(), name
    assert json.loads((folder / "dataset_description.json").read_text())["Name"] == "Study1"
    settings.move(1140, 120)
    shell.shot("study-saved")
    assert shell.app.terminate() == 0


def test_analysis_mode_offers_appearance_and_about(run_app, tmp_path):
    from test_shell import BODY, CONNECT_ONLY, VEIL_POINT, rgb
    shell = start(run_app, tmp_path, "settings-analysis", settings={"features": {"analysis": True}})
    shell.wait_pixel(CONNECT_ONLY, rgb(BODY), timeout=30)
    shell.click((1160, 699))                  # "Analysis", left of "Quit"
    shell.wait_pixel(VEIL_POINT, rgb(BODY), timeout=30)
    shell.click(GEAR)
    settings = Settings(shell)
    # It opens on "Appearance": the palette is there without choosing a page.
    shell.app.wait_drawn(settings.window)
    settings.click_and_wait(PALETTE, PALETTE_LIST)
    settings.click(PALETTE_RED_GREEN)
    # "About" is the second and last row; a third row is empty selector space.
    settings.click((ROW_X, 160))
    settings.click((ROW_X, 200))
    settings.move(1140, 120)
    shell.shot("analysis")
    assert shell.app.terminate() == 0
    assert json.loads(settings_file(tmp_path).read_text())["appearance"]["colorblind_palette"] == 1
