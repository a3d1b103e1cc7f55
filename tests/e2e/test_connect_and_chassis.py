"""The connect dialog and the chassis page under Xvfb on the simulated default system:
connecting by row and "Connect" or by double-click, sensor selection, port toggles
checked in the simulation's request log, and a lost chassis bringing the dialog back.
Positions follow the layout at 1920 x 1080: the connect dialog 850 x 450 centred, the
chassis view 1088 wide centred right of the 150-wide button column."""
import json
import time

from conftest import settings_file
from test_shell import BODY, CONNECT, CONNECT_ONLY, FIRST_ROW, SOURCE, VEIL_POINT, Shell, close, rgb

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


def start_sim(run_app, tmp_path, name, events=None):
    path = settings_file(tmp_path)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({
        "last_version": "0.12.18",
        "data_vis": {"recording": {"disk_space_monitor_on_start_enable": False}},
    }))
    config = json.loads((SOURCE / "vantrel/configs/default.json").read_text())
    config["speed"] = 20
    config["request_log"] = str(tmp_path / "requests.jsonl")
    if events:
        config["events"] = events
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
    shell, log_path = start_sim(run_app, tmp_path, "connect")
    shell.wait_pixel(CONNECT_ONLY, rgb(BODY), timeout=30)
    shell.shot("dialog")
    # Nothing is selected: "Connect" does nothing yet.
    shell.click(CONNECT)
    time.sleep(1)
    assert "Connect to chassis" not in shell.log()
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
