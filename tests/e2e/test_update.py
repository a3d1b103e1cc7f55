"""Updates under Xvfb on the simulated default system, driven from the settings
window's "Update" page: the system update offered at connect and served from the
update folder on the chassis-facing address only (127.0.0.1 for the simulation),
through its two reboots to "Update complete"; and firmware updates of two outdated
slots, two failing (the warning ended by "OK", then by the window frame) and a
third that completes. Positions follow the main window's layout at 1920 x 1080,
the update modal 500 x 300 centred on it."""
import json
import os
import signal
import socket
import subprocess
import urllib.request
from pathlib import Path

import pytest

from conftest import settings_file
from test_connect_and_chassis import ORANGE, S1, requests, slot_x, wait_request
from test_recorder import close_by_frame, wait_for
from test_settings import GEAR, UPDATE_SYSTEM, Settings
from test_shell import BODY, SOURCE, VEIL_POINT, Shell, blend, connect, rgb

UPDATE_FIRMWARE = (432, 248)      # "Update Firmware", right of "Update System"
# The modal's left, right and bottom edges (x 710 and 1210, y 690; its top is
# over the chassis view): a point 10 px inside each and one 12 px outside, on the veil.
MODAL_EDGES = [((720, 540), (698, 540)), ((1200, 540), (1222, 540)), ((740, 680), (740, 702))]
VEIL = blend("#4b5c63", 0.804, BODY)
# The label strips of the analog cards (slots 13 and 14), left of their text.
OUTDATED_STRIPS = [(slot_x(12) - 20, 428), (slot_x(13) - 20, 428)]
NOTIFY = "#ff9329"
POPULATED = "#f5f6f6"
UPDATE_FILE = "vantrel-2.0.1-x.update"
PAYLOAD = b"update payload\n" * 64


def free_port():
    """A TCP port of 127.0.0.1 that nothing listens on now, chosen by the system: the
    product's own (8080) may be held by another run on the machine."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


PORT = free_port()


def start_update_sim(run_app, tmp_path, name, edit):
    """The default system with edit applied to its only system, a request log, and
    an install prefix whose update folder holds the update file."""
    path = settings_file(tmp_path)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"last_version": "0.12.18",
                                "data_vis": {"recording": {"disk_space_monitor_on_start_enable": False}}}))
    config = json.loads((SOURCE / "vantrel/configs/default.json").read_text())
    config["speed"] = 20
    config["request_log"] = str(tmp_path / "requests.jsonl")
    edit(config["systems"][0])
    sim = tmp_path / "sim.json"
    sim.write_text(json.dumps(config))
    prefix = tmp_path / "install"
    folder = prefix / "usr/share/vantrel/update"
    folder.mkdir(parents=True)
    (folder / UPDATE_FILE).write_bytes(PAYLOAD)
    app = run_app(env={"VANTREL_SIM_CONFIG": str(sim), "VANTREL_TEST_INSTALL_PREFIX": str(prefix),
                       "VANTREL_TEST_UPDATE_PORT": str(PORT)})
    return Shell(app, name), tmp_path / "requests.jsonl"


def wait_out(shell, text, count=1, timeout=60):
    """Waits for text in the application's output, which has every line at once
    (the log file only after its periodic flush)."""
    wait_for(lambda: shell.app.stdout().count(text) >= count, timeout, repr(text))


@pytest.fixture
def seen_servers():
    """Update file servers seen in the test. A failed test kills the application
    outright, which its server outlives holding the port: those left are stopped."""
    seen = set()
    yield seen
    for pid in seen:
        try:
            if b"http.server" in Path(f"/proc/{pid}/cmdline").read_bytes():
                os.kill(pid, signal.SIGTERM)
        except OSError:
            pass


def file_servers(app, seen):
    """{pid: argument vector} of the application's running http.server children."""
    out = subprocess.run(["ps", "-o", "pid=,args=", "--ppid", str(app.proc.pid)],
                         capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        pid, _, args = line.strip().partition(" ")
        if "http.server" in args:
            found[int(pid)] = args.split()
    seen.update(found)
    return found


def listening_addresses(pid):
    """The local addresses on which process pid listens on the update port."""
    out = subprocess.run(["ss", "-ltnpH", f"sport = :{PORT}"], capture_output=True, text=True).stdout
    return sorted(line.split()[3] for line in out.splitlines() if f"pid={pid}," in line)


def http_get(host, name):
    """The body of a GET of name from host:PORT, or None when nothing answers."""
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    try:
        with opener.open(f"http://{host}:{PORT}/{name}", timeout=5) as reply:
            return reply.read()
    except OSError:
        return None


def refused(host):
    try:
        with socket.create_connection((host, PORT), timeout=2):
            return False
    except OSError:
        return True


def modal_shown(shell):
    """The modal centred on the veil: the veil just outside its edges, its face
    (the grey of the body without veil) just inside."""
    for inside, outside in MODAL_EDGES:
        shell.wait_pixel(outside, VEIL, timeout=30)
        shell.wait_pixel(inside, rgb(BODY), timeout=10)


def modal_gone(shell):
    """The body without veil around where the modal stood."""
    shell.wait_pixel(VEIL_POINT, rgb(BODY), timeout=20)
    for _, outside in MODAL_EDGES:
        shell.wait_pixel(outside, rgb(BODY), timeout=10)


def test_system_update_offered_at_connect_and_served_on_the_chassis_address(run_app, tmp_path, seen_servers):
    def old_chassis(system):
        system["chassis"][0]["version"] = "vantrel-1.0.0-x"
        # Installing takes 5 s: time to fetch the file while it is served.
        system["durations"] = {"update": 100}

    shell, request_log = start_update_sim(run_app, tmp_path, "update-system", old_chassis)
    wait_out(shell, "Update version 2.0.1")
    connect(shell)
    # The offer comes with the chassis configuration; "OK" opens the update page.
    shell.answer_box("System Upgrade Required")
    settings = Settings(shell)
    assert shell.app.stdout().count("Chassis update available") == 1
    settings.click(UPDATE_SYSTEM)
    wait_out(shell, "Start update")
    assert f"Update file: {UPDATE_FILE}" in shell.app.stdout()
    wait_for(lambda: not shell.app.windows("^Settings$"), what="the settings window to close")
    modal_shown(shell)
    shell.shot("performing-update")

    wait_for(lambda: file_servers(shell.app, seen_servers), what="the update file server")
    servers = file_servers(shell.app, seen_servers)
    assert len(servers) == 1, servers
    [(pid, args)] = servers.items()
    # Python's file server, handed the socket the application listens on.
    assert args[:2] == ["/usr/bin/python3", "-c"], args
    wait_for(lambda: http_get("127.0.0.1", UPDATE_FILE) is not None, what="the served file")
    assert http_get("127.0.0.1", UPDATE_FILE) == PAYLOAD
    # Only on the chassis-facing address: not on the IPv6 loopback, nor on any other.
    assert listening_addresses(pid) == [f"127.0.0.1:{PORT}"]
    assert refused("::1")
    # The device gets the bare file name half a second after the start.
    assert wait_request(request_log, "PerformUpdate")[0]["args"] == {"target": UPDATE_FILE}

    # Installed: the chassis reboots; the server goes with step 0.
    wait_out(shell, "Chassis disconnect, waiting on restart", timeout=30)
    assert not Path(f"/proc/{pid}").exists()
    assert file_servers(shell.app, seen_servers) == {}
    wait_out(shell, "Stopped HTTP server")
    shell.shot("waiting-on-reboot")
    modal_shown(shell)

    # Rediscovered after each reboot (every 15 s): the commit, then the second reboot.
    wait_out(shell, "Commit complete, success: true", timeout=60)
    shell.shot("second-reboot")
    wait_out(shell, "Update complete", timeout=60)
    log = shell.app.stdout()
    road = ["Start update", "Chassis waiting on restart is back", "Pending commit", "Performing commit",
            "Commit complete, success: true", "Found chassis after second reboot", "Second reboot complete",
            "Update complete"]
    positions = [log.find(line) for line in road]
    assert -1 not in positions and positions == sorted(positions), dict(zip(road, positions))
    assert "Update complete with error" not in log and "Upgrade failed" not in log
    assert [r["op"] for r in requests(request_log) if r["op"] in ("PerformUpdate", "CommitUpdate", "Reboot")] == \
        ["PerformUpdate", "Reboot", "CommitUpdate", "Reboot"]
    modal_gone(shell)
    # Reconnected: the chassis page is back, for a chassis that now runs the
    # update's version, so without a second offer.
    shell.wait_pixel(S1, rgb(ORANGE), timeout=30)
    shell.shot("update-complete")
    assert shell.app.stdout().count("Chassis update available") == 1
    assert not shell.app.windows("^System Upgrade Required$")
    assert file_servers(shell.app, seen_servers) == {}
    assert shell.app.terminate() == 0


def start_firmware_update(shell, count):
    """"Update Firmware" on the settings window's update page: the count-th start."""
    shell.click(GEAR)
    settings = Settings(shell)
    settings.page("Update")
    settings.click(UPDATE_FIRMWARE)
    wait_out(shell, "Start firmware update", count=count)
    wait_for(lambda: not shell.app.windows("^Settings$"), what="the settings window to close")


def wait_warning(shell):
    warnings = shell.app.wait_window("^Warning$", timeout=30)
    assert warnings, shell.app.stdout()[-3000:]
    return warnings[-1]


def test_firmware_updates_failing_then_completing(run_app, tmp_path):
    def outdated(system):
        # An old chassis too: the offer at connect, declined.
        system["chassis"][0]["version"] = "vantrel-1.0.0-x"
        for slot in (12, 13):
            system["chassis"][0]["slots"][slot].update({"version": "1.0.0", "available": "1.1.0"})
        system["failures"] = [{"op": "PerformFirmwareUpdate", "times": 2}]
        system["durations"] = {"firmware_per_slot": 20}

    shell, request_log = start_update_sim(run_app, tmp_path, "update-firmware", outdated)
    connect(shell)
    shell.answer_box("System Upgrade Required", button="Cancel")
    wait_for(lambda: not shell.app.windows("^System Upgrade Required$"), what="the offer to close")
    assert not shell.app.windows("^Settings$")
    for slot in (13, 14):
        assert f"Slot {slot} not up-to-date" in shell.app.stdout(), slot
    for strip in OUTDATED_STRIPS:
        shell.wait_pixel(strip, rgb(NOTIFY), timeout=10)

    # A failure answered with "OK": the modal goes, the update ends with an error.
    start_firmware_update(shell, 1)
    modal_shown(shell)
    wait_warning(shell)
    modal_shown(shell)
    shell.shot("failed")
    shell.answer_box("Warning")
    wait_out(shell, "Update complete with error")
    modal_gone(shell)
    assert not shell.app.windows("^Warning$")

    # A second failure, its warning closed through the window frame: the modal goes too.
    start_firmware_update(shell, 2)
    modal_shown(shell)
    warning = wait_warning(shell)
    shell.app.wait_drawn(warning)
    close_by_frame(shell.app.display, warning)
    wait_out(shell, "Update complete with error", count=2)
    modal_gone(shell)
    shell.shot("failed-closed")

    # The third flashes both slots; the chassis reboots and is found again.
    start_firmware_update(shell, 3)
    modal_shown(shell)
    shell.shot("flashing")
    wait_out(shell, "Completed firmware update", timeout=60)
    wait_out(shell, "Update complete", count=3)
    # The chassis itself is still old: the offer comes again with its configuration.
    shell.answer_box("System Upgrade Required", button="Cancel")
    modal_gone(shell)
    shell.wait_pixel(S1, rgb(ORANGE), timeout=30)
    shell.shot("firmware-complete")
    # Reconnected with both slots flashed.
    for slot in (13, 14):
        assert shell.app.stdout().count(f"Slot {slot} not up-to-date") == 1, slot
    for strip in OUTDATED_STRIPS:
        shell.wait_pixel(strip, rgb(POPULATED), timeout=10)
    log = shell.app.stdout()
    assert log.count("Update complete with error") == 2
    assert "Max slots to be updated on a chassis: 2" in log
    flashed = [r["args"]["slotKeys"] for r in requests(request_log) if r["op"] == "PerformFirmwareUpdate"]
    assert flashed == [[12, 13]] * 3
    assert not shell.app.windows("^Warning$")
    assert shell.app.terminate() == 0
