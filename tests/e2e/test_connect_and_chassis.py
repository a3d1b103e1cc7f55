"""The connect dialog, the chassis page and the "2D" page under Xvfb on the simulated
default system: connecting by row and "Connect" or by double-click, sensor selection,
port toggles checked in the simulation's request log, the helmet view with its marks,
regions and the axis mode, and a lost chassis bringing the dialog back.
Positions follow the layout at 1920 x 1080: the connect dialog 850 x 450 centred, the
chassis view 1088 wide centred right of the 150-wide button column, the 850 x 850
helmet centred in the same space."""
import csv
import json
import os
import re
import subprocess
import time
from datetime import datetime
from pathlib import Path

from PIL import ImageGrab

from conftest import poll, settings_file
from test_shell import (BODY, CONNECT, CONNECT_ONLY, FIRST_ROW, SOURCE, STEP_CLICK, VEIL_POINT, Shell, blend, close,
                        rgb)

VIEW_LEFT = 1035 - 544             # centre of the space right of the button column
VIEW_TOP = 163                     # page top (148) + the column's top padding


def slot_x(index):
    return VIEW_LEFT + 6 + 60 * index + 28


def sensor_point(index, port):
    return (slot_x(index), VIEW_TOP + 6 + 11 + round(50.4 * port) + 15)


S1 = sensor_point(0, 0)
S5 = sensor_point(1, 0)
S6 = sensor_point(1, 1)
AI3 = (slot_x(12), VIEW_TOP + 6 + 11 + round(50.4 * 2) + 15)
AI3_RING = (AI3[0] + 10, AI3[1])  # the circle's ring, outside its white centre
REFRESH = (790, 700)              # "Refresh", 10 right of "Connect"
ROW = "#4b5c63"
ORANGE = "#d36737"
BLUE = "#27637a"


def write_quiet_settings(home):
    """Settings of a returning operator with the start-up disk box off."""
    path = settings_file(home)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({
        "last_version": "0.12.18",
        "data_vis": {"recording": {"disk_space_monitor_on_start_enable": False}},
    }))


def start_sim(run_app, tmp_path, name, events=None, durations=None):
    write_quiet_settings(tmp_path)
    config = json.loads((SOURCE / "vantrel/configs/default.json").read_text())
    config["speed"] = 20
    config["request_log"] = str(tmp_path / "requests.jsonl")
    if events:
        config["events"] = events
    if durations:
        config["durations"] = durations
    sim = tmp_path / "sim.json"
    sim.write_text(json.dumps(config))
    app = run_app(env={"VANTREL_SIM_CONFIG": str(sim)})
    return Shell(app, name), tmp_path / "requests.jsonl"


def requests(path):
    if not path.exists():
        return []
    return [json.loads(line) for line in path.read_text().splitlines() if line.strip()]


def wait_request(path, op, count=1, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = [r for r in requests(path) if r.get("op") == op]
        if len(found) >= count:
            return found
        time.sleep(0.2)
    raise AssertionError(f"no {op} in the request log: {[r.get('op') for r in requests(path)]}")


def double_click(shell, point):
    ox, oy = shell.origin
    shell.app.xdotool("mousemove", "--sync", str(ox + point[0]), str(oy + point[1]))
    time.sleep(0.1)
    shell.app.xdotool("click", "--repeat", "2", "--delay", "80", "1")
    time.sleep(0.6)


def ctrl_click(shell, point):
    ox, oy = shell.origin
    shell.app.xdotool("mousemove", "--sync", str(ox + point[0]), str(oy + point[1]))
    shell.app.xdotool("keydown", "ctrl", "click", "1", "keyup", "ctrl")
    time.sleep(0.6)


def test_connect_select_and_toggle(run_app, tmp_path):
    # A slot is reconfigured after the axis-mode request; the mode change takes 3 s.
    reconfigure = {"kind": "reconfigure", "on_request": "SetSensorMode", "at_s": 160,
                   "chassis": 0, "slot": 15, "card": "digital_output", "serial": "0x5a170701"}
    shell, log_path = start_sim(run_app, tmp_path, "connect", events=[reconfigure], durations={"mode_apply": 60})
    shell.wait_pixel(CONNECT_ONLY, rgb(BODY), timeout=30)
    shell.shot("dialog")
    # Nothing is selected: "Connect" does nothing yet. An absence, looked for this
    # long in the output, which has every line at once (the log file only after its
    # periodic flush).
    shell.click(CONNECT)
    time.sleep(1)
    assert "Connect to chassis" not in shell.app.stdout()
    shell.click(FIRST_ROW)
    shell.click(CONNECT)
    shell.wait_log("Connect to chassis: VantrelSim ip: 127.0.0.1")
    shell.wait_qml("CCChassis loaded")
    shell.wait_log("loadChassisState ChassisView")
    shell.wait_pixel(VEIL_POINT, rgb(BODY), timeout=30)
    shell.wait_pixel(S1, rgb(ORANGE), timeout=30)
    shell.shot("chassis")

    shell.click(S5)
    shell.wait_log("Select sensor: 5")
    ctrl_click(shell, S6)
    shell.wait_log("Select sensor: 6")
    ctrl_click(shell, S5)
    shell.wait_log("Deselect sensor: 5")
    shell.shot("selection")

    before = len(wait_request(log_path, "EnableStreams", count=0))
    double_click(shell, AI3)
    shell.wait_log("toggleAnalogInput c: 0 sock: 50")
    calls = wait_request(log_path, "EnableStreams", count=before + 1)
    assert calls[-1]["args"]["enable"] is True, calls[-1]
    shell.wait_pixel(AI3_RING, rgb(BLUE), timeout=30)
    double_click(shell, AI3)
    wait_request(log_path, "EnableStreams", count=before + 2)
    shell.wait_pixel(AI3_RING, rgb("#CDD2D4"), timeout=30)
    shell.shot("toggled")

    two_d_road(shell, log_path, tmp_path / "sim.json", tmp_path)


def test_lost_chassis_and_double_click(run_app, tmp_path):
    shell, _ = start_sim(run_app, tmp_path, "lost",
                         events=[{"kind": "chassis_lost", "at_s": 200, "down_s": 1}])
    shell.wait_pixel(CONNECT_ONLY, rgb(BODY), timeout=30)
    double_click(shell, FIRST_ROW)
    shell.wait_qml("CCChassis loaded")
    shell.wait_log("Unexpected disconnect", timeout=90)
    shell.wait_qml("Enable connect")
    shell.wait_pixel(CONNECT_ONLY, rgb(BODY), timeout=30)
    shell.shot("dialog-again")
    # The rediscovery may run while the chassis is still down; "Refresh" until it is back.
    deadline = time.monotonic() + 60
    while not close(shell.pixel(FIRST_ROW), rgb(ROW)):
        assert time.monotonic() < deadline, "the system was not rediscovered"
        shell.click(REFRESH)
    shell.wait_log("Refresh chassis list")
    shell.click(FIRST_ROW)
    shell.click(CONNECT)
    shell.wait_log("Connect to chassis: VantrelSim ip: 127.0.0.1", count=2)
    shell.wait_log("loadChassisState ChassisView", count=2)
    shell.shot("connected-again")


# ---- the "2D" page ---------------------------------------------------------------
BUILD = Path(os.environ.get("VANTREL_BUILD_DIR", "/tmp"))
GEOMETRY_DUMP = BUILD / "tests" / "interop" / "helmet_geometry_dump"
NAV_CHASSIS = (915, 1045)         # the navigation bar's entries, 80 wide, centred in the footer
NAV_2D = (1005, 1045)
PAGE_TOP = 148
PAGE_HEIGHT = 862                 # between the 70-px header and footer bands
HELMET_LEFT = 1035 - 425          # the 850-px helmet centred right of the button column
HELMET_FILL = "#F5F6F6"
GREY2 = "#69777d"
GREY3 = "#CDD2D4"
BUTTON_X = 75                     # the column's buttons, 110 x 38, the first at 30 % of the page
SENSORS_OFF = (BUTTON_X, PAGE_TOP + round(0.3 * PAGE_HEIGHT) + 19)
SENSOR_SELECT = (BUTTON_X, SENSORS_OFF[1] + 48)
AXIS_MODE = (BUTTON_X, SENSOR_SELECT[1] + 48)
# Context-menu entries below the pointer (2 padding, 30-px entries, 5-px separators):
# "Selected to DataVis", a separator, "Marked as Bad", "Exclude", a separator, "Properties".
MENU_BAD, MENU_EXCLUDE, MENU_PROPERTIES = 52, 82, 117
# "Sensor Select" opens its 170-wide menu 1 below the button; "Select by Region" is its last
# entry, after two entries, a separator, four entries and a separator; the region submenu
# (130 wide) opens at its right, its first entry level with it.
SELECT_MENU_TOP = SENSOR_SELECT[1] + 19 + 1
REGION_ENTRY = (BUTTON_X + 30, SELECT_MENU_TOP + 2 + 205)
FIRST_REGION = (20 + 170 + 65, REGION_ENTRY[1])
# The axis-mode list opens 1 below the 38-px box: 30-px entries after 1 padding.
MODE_ENTRY = 30
MODE_BOX = (20, AXIS_MODE[1] - 19, 130, AXIS_MODE[1] + 18)


def helmet_geometry(sim_path, tmp_path):
    """The device library's own geometry of the helmet, dumped from a copy of the
    scenario that writes no request log."""
    config = json.loads(Path(sim_path).read_text())
    config.pop("request_log", None)
    copy = tmp_path / "sim-geometry.json"
    copy.write_text(json.dumps(config))
    out = subprocess.run([str(GEOMETRY_DUMP), str(copy), "127.0.0.1"], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    helmets = json.loads(out.stdout)["helmets"]
    assert len(helmets) == 1, helmets
    return helmets[0]


def square_centre(location):
    return (HELMET_LEFT + round(location["x2d"] / 100 * 850), PAGE_TOP + round(location["y2d"] / 100 * 850))


def grab(shell):
    image = ImageGrab.grab(xdisplay=shell.app.display)
    ox, oy = shell.origin
    return lambda point: image.getpixel((ox + point[0], oy + point[1]))


def right_click(shell, point):
    """Opens the context menu at point and waits until it is drawn."""
    ox, oy = shell.origin
    before = ImageGrab.grab(xdisplay=shell.app.display)
    shell.app.xdotool("mousemove", "--sync", str(ox + point[0]), str(oy + point[1]))
    time.sleep(0.1)
    shell.app.xdotool("click", "3")
    shell.wait_still((point[0] + 10, point[1] + 10, point[0] + 150, point[1] + MENU_PROPERTIES + 10), unlike=before)


def hover(shell, point, opens=None):
    """The pointer moved to point; with opens, a box that the hover draws (a
    submenu), waited for."""
    ox, oy = shell.origin
    before = ImageGrab.grab(xdisplay=shell.app.display)
    shell.app.xdotool("mousemove", "--sync", str(ox + point[0]), str(oy + point[1]))
    if opens:
        shell.wait_still(opens, unlike=before)


def menu_entry(point, offset):
    """A context-menu entry, the menu opened at the pointer."""
    return (point[0] + 60, point[1] + offset)


def white_pixels(shell, box):
    """White text and border of the axis-mode box: none while it is disabled."""
    image = ImageGrab.grab(xdisplay=shell.app.display)
    ox, oy = shell.origin
    crop = image.crop((ox + box[0], oy + box[1], ox + box[2], oy + box[3])).convert("RGB")
    return sum(1 for p in crop.getdata() if min(p) > 240)


def export_rows(shell, count):
    """Clicks "Export" and reads the CSV that the log names."""
    shell.click(EXPORT)
    shell.wait_log("Saving sensor properties to ", count=count)
    path = re.findall(r"Saving sensor properties to (\S+\.csv)", shell.log())[-1]
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


EXPORT = (1186, 784)              # "Export" under the properties table (the 600 x 460 panel centred)
PROPERTIES_CLOSE = (1238, 369)    # the panel's close control
PROPERTIES_TOP = (740, 360, 1300, 420)
HELMET = (HELMET_LEFT, PAGE_TOP, HELMET_LEFT + 850, PAGE_TOP + 850)
REGION_SUBMENU = (FIRST_REGION[0] - 55, FIRST_REGION[1] - 12, FIRST_REGION[0] + 55, FIRST_REGION[1] + 12)


def open_properties(shell, point):
    """"Properties" of the context menu at point, and the panel drawn."""
    before = ImageGrab.grab(xdisplay=shell.app.display)
    shell.click(menu_entry(point, MENU_PROPERTIES))
    shell.wait_still(PROPERTIES_TOP, unlike=before)


def two_d_road(shell, log_path, sim_path, tmp_path):
    helmet = helmet_geometry(sim_path, tmp_path)
    locations = helmet["locations"]
    plugged = [loc for loc in locations if loc["sensor"] >= 0]
    empty = [loc for loc in locations if loc["sensor"] < 0]
    assert plugged and empty, helmet

    shell.click(NAV_2D)
    shell.wait_qml("CCTwoDView loaded")
    shell.wait_log("loadChassisState 2DView")
    # Sensors off: orange at 0.4 over the helmet fill; empty places: the fill in a grey border.
    faded = blend(ORANGE, 0.4, HELMET_FILL)
    deadline = time.monotonic() + 20
    while True:
        pixel = grab(shell)
        wrong = [loc["name"] for loc in plugged if not close(pixel(square_centre(loc)), faded)]
        if not wrong or time.monotonic() > deadline:
            break
        time.sleep(0.3)
    shell.shot("two-d")
    assert not wrong, f"not faded orange: {wrong}"
    for loc in empty:
        x, y = square_centre(loc)
        assert close(pixel((x, y)), rgb(HELMET_FILL)), loc
        # The 1-px grey border, spread over two columns where the place is not on a whole pixel.
        for side in ((-16, -15, -14, -13), (13, 14, 15, 16)):
            edge = min((pixel((x + dx, y)) for dx in side), key=sum)
            assert max(edge[:3]) < 215 and abs(edge[0] - edge[2]) < 40, (loc["name"], edge)

    # Every sensor selected ("Sensor Select", "Select all"), then restarted, initialised and
    # localised from the header: the placed squares turn opaque.
    shell.click(SENSOR_SELECT)
    shell.click((REGION_ENTRY[0], SELECT_MENU_TOP + 2 + 15))
    shell.wait_log("Select all sensors")
    shell.click(STEP_CLICK[0])
    shell.wait_log("Restart sensors")
    shell.click(STEP_CLICK[1])
    shell.wait_log("Initialize sensors", timeout=120)
    shell.click(STEP_CLICK[2])
    shell.wait_log("Sensor localization complete", timeout=240)
    deadline = time.monotonic() + 30
    while True:
        pixel = grab(shell)
        faded_left = [loc["name"] for loc in plugged if close(pixel(square_centre(loc)), faded, tol=12)]
        opaque = [loc["name"] for loc in plugged if close(pixel(square_centre(loc)), rgb(BLUE))]
        if len(opaque) == len(plugged) or time.monotonic() > deadline:
            break
        time.sleep(0.3)
    shell.shot("two-d-localised")
    assert not faded_left and len(opaque) == len(plugged), (faded_left, len(opaque))

    # A click selects, a Ctrl-click adds; the chassis page shows the same two.
    first, second = plugged[0], plugged[5]
    a, b = first["sensor"], second["sensor"]
    shell.click(square_centre(first))
    shell.wait_log(f"Select sensor: {a}")
    ctrl_click(shell, square_centre(second))
    shell.wait_log(f"Select sensor: {b}")
    shell.shot("two-d-selected")
    shell.click(NAV_CHASSIS)
    shell.wait_log("loadChassisState ChassisView", count=2)

    def dotted():
        pixel = grab(shell)
        found = []
        for n in range(1, 41):
            x, y = sensor_point((n - 1) // 4, (n - 1) % 4)
            if close(pixel((x - 15 + 8, y - 15 + 8)), rgb(GREY3), tol=16):
                found.append(n)
        return found
    poll(lambda: dotted() == sorted([a, b]), 20)
    shell.shot("chassis-selected")
    assert dotted() == sorted([a, b]), dotted()
    chassis_page = shell.grab()
    shell.click(NAV_2D)
    shell.wait_log("loadChassisState 2DView", count=2)
    shell.wait_still(HELMET, unlike=chassis_page)

    # Right click, "Properties", "Export": exactly the two.
    point = square_centre(first)
    right_click(shell, point)
    shell.shot("context-menu")
    open_properties(shell, point)
    shell.shot("properties")
    rows = export_rows(shell, 1)
    assert sorted(int(r["sensorNum"]) for r in rows) == sorted([a, b]), rows
    shell.click(PROPERTIES_CLOSE)

    # "Marked as Bad" and "Exclude" reach the device with the six-character ids.
    ids = {first["id"], second["id"]}
    right_click(shell, point)
    shell.click(menu_entry(point, MENU_BAD))
    shell.wait_log(f"HandleSensorBadChanged {a} to true")
    bad = wait_request(log_path, "SetSensorBad", count=2)
    assert {r["args"]["id"] for r in bad} == ids and all(r["args"]["bad"] is True for r in bad), bad
    right_click(shell, point)
    shell.click(menu_entry(point, MENU_EXCLUDE))
    disabled = wait_request(log_path, "SetSensorDisabled", count=2)
    assert {r["args"]["id"] for r in disabled} == ids, disabled
    assert all(r["args"]["disabled"] is True for r in disabled), disabled
    x, y = point
    stroked = poll(lambda: close(grab(shell)((x - 10, y + 10)), rgb(GREY3), tol=40), 20)   # the stroke
    shell.shot("marked")
    assert stroked, grab(shell)((x - 10, y + 10))
    right_click(shell, point)
    open_properties(shell, point)
    rows = export_rows(shell, 2)
    assert {(r["sensorMarkedAsBad"], r["sensorDisabled"]) for r in rows} == {("true", "true")}, rows
    shell.click(PROPERTIES_CLOSE)
    # Both again: false.
    right_click(shell, point)
    shell.click(menu_entry(point, MENU_BAD))
    right_click(shell, point)
    shell.click(menu_entry(point, MENU_EXCLUDE))
    bad = wait_request(log_path, "SetSensorBad", count=4)
    disabled = wait_request(log_path, "SetSensorDisabled", count=4)
    assert all(r["args"]["bad"] is False for r in bad[2:]), bad
    assert all(r["args"]["disabled"] is False for r in disabled[2:]), disabled

    # Regions: the submenu lists them; a highlighted entry enlarges its squares.
    regions = helmet["regions"]
    shell.click(SENSOR_SELECT)
    hover(shell, REGION_ENTRY, opens=REGION_SUBMENU)
    hover(shell, FIRST_REGION)
    members = [loc for loc in plugged if loc.get("region_name") == regions[0]]
    assert members, regions
    x, y = square_centre(members[0])
    enlarged = poll(lambda: not close(grab(shell)((x + 17, y)), rgb(HELMET_FILL)), 20)
    shell.shot("regions")
    assert enlarged, "the highlighted square is not enlarged"
    shell.click(FIRST_REGION)
    shell.wait_log(f"Select region {regions[0]} (add=false)")
    shell.click(SENSOR_SELECT)
    hover(shell, REGION_ENTRY, opens=REGION_SUBMENU)
    hover(shell, FIRST_REGION)
    ctrl_click(shell, FIRST_REGION)
    shell.wait_log(f"Select region {regions[0]} (add=true)")

    # The axis mode: one request, the selector disabled until the sensors report it.
    assert white_pixels(shell, MODE_BOX) > 0
    configs = len(wait_request(log_path, "GetSystemConfig"))
    shell.click(AXIS_MODE)
    shell.shot("axis-modes")
    shell.click((AXIS_MODE[0], MODE_BOX[1] + 38 + 1 + 2 * MODE_ENTRY + MODE_ENTRY // 2))
    shell.wait_log("Setting sensor axis mode to Rad/Tang+1")
    modes = wait_request(log_path, "SetSensorMode")
    assert modes[0]["args"] == {"mode": 3, "sensors": []}, modes
    # Busy until the sensors report the new mode. Frames may trail the pick on a loaded
    # machine, and the log file is flushed every few seconds: each frame is judged by
    # its time against the report's time stamp once the report is in the file.
    complete = "Sensor axis mode update complete to mode 3"
    frames = []
    deadline = time.monotonic() + 30
    while complete not in shell.log() or not frames or not frames[-1][1]:
        assert time.monotonic() < deadline, "the sensors' report of the mode never enabled the selector"
        enabled = white_pixels(shell, MODE_BOX) > 0
        if not enabled and not any(not e for _, e in frames):
            shell.shot("axis-mode-changing")
        frames.append((datetime.now(), enabled))
        time.sleep(0.2)
    shell.shot("axis-mode-set")
    stamp = re.search(r"\[([-0-9]+ [:.0-9]+)\|info\|GUIBackend\] " + re.escape(complete), shell.log()).group(1)
    reported = datetime.strptime(stamp, "%Y-%m-%d %H:%M:%S.%f")
    # The first frames may still be the one before the pick.
    first_busy = next((i for i, (_, e) in enumerate(frames) if not e), None)
    early = [t for t, e in frames[first_busy or 0:] if e and t < reported]
    assert first_busy is not None, "the selector was never drawn disabled"
    assert not early, f"the selector was enabled before the mode report at {stamp}: {early[:3]}"

    # The slot reconfigured after the request brings a new chassis configuration: the
    # list is rebuilt and the selector follows the sensors again, without a request.
    wait_request(log_path, "GetSystemConfig", count=configs + 1, timeout=60)
    wait_white(shell, MODE_BOX)
    # An absence: a request of the rebuilt list would go out within this time.
    time.sleep(2)
    shell.shot("axis-mode-after-reconfigure")
    modes = [r for r in requests(log_path) if r.get("op") == "SetSensorMode"]
    assert len(modes) == 1, modes


def wait_white(shell, box, timeout=20):
    deadline = time.monotonic() + timeout
    while white_pixels(shell, box) == 0:
        assert time.monotonic() < deadline, "the selector stays disabled"
        time.sleep(0.3)
