"""Console lines typed into the running application's console panel: their rows
in the panel and in the log file, and a script that pauses with the input off;
a chassis name holding markup, shown as text."""
import http.server
import json
import threading
import time
from pathlib import Path

from PIL import ImageGrab

from conftest import messages
from test_shell import CONSOLE_FIELD as COMMAND_FIELD
from test_shell import CONSOLE_FIELD_BOX, connect, open_console, sim_config, start


def type_line(shell, line):
    shell.app.xdotool("type", "--delay", "30", line)
    shell.app.xdotool("key", "Return")


def field_image(shell):
    """The command field's placeholder area, as the screen shows it."""
    return ImageGrab.grab(xdisplay=shell.app.display).crop(shell.on_screen(CONSOLE_FIELD_BOX)).tobytes()


def wait_field(shell, predicate, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate(field_image(shell)):
            return True
        time.sleep(0.05)
    return False


def in_order(rows, expected):
    """Whether `expected` appears in `rows` in this order (other rows between)."""
    it = iter(rows)
    return all(any(row == e for row in it) for e in expected)


def test_typed_lines_and_a_pausing_script(run_app, tmp_path):
    script = tmp_path / "pause.txt"
    script.write_text("streamctl ls\nsleep 3000\nnumtosocket sensor 5\n")
    shell = start(run_app, tmp_path, "console-commands")
    connect(shell)
    open_console(shell)
    shell.click(COMMAND_FIELD)

    type_line(shell, "streamctl ls")
    shell.wait_log("bz, by, bx, ain, aout")
    type_line(shell, "numtosocket sensor 5")
    shell.wait_log("Chassis: 0 Socket: 4")
    type_line(shell, "foo")
    shell.wait_log("cmd: foo")
    shell.shot("typed")

    # The empty field with its prompt, as it looks while it takes input.
    idle = field_image(shell)
    shell.app.xdotool("type", "--delay", "30", f"exec {script}")
    typed = field_image(shell)
    shell.app.xdotool("key", "Return")
    # Paused: the emptied field shows that a script runs, and takes nothing.
    assert wait_field(shell, lambda image: image not in (idle, typed)), "the field did not change during the pause"
    paused = field_image(shell)
    shell.shot("executing")
    type_line(shell, "streamctl ls")
    shell.wait_log("Script complete", timeout=20)
    assert wait_field(shell, lambda image: image != paused), "the field did not come back after the script"
    shell.shot("script-complete")
    assert shell.log().count("Console cmd: streamctl ls") == 2

    # Afterwards the field takes input again.
    shell.click(COMMAND_FIELD)
    type_line(shell, "numtosocket hpi 1")
    shell.wait_log("Console cmd: numtosocket hpi 1")
    shell.shot("after-script")

    rows = messages(shell.log())
    assert in_order(rows, [
        "Cmd: streamctl ls", "bz, by, bx, ain, aout",
        "Cmd: numtosocket sensor 5", "Chassis: 0 Socket: 4",
        "Cmd: foo", "cmd: foo",
        f"Cmd: exec {script}", "Cmd: streamctl ls", "bz, by, bx, ain, aout", "Cmd: sleep 3000",
        "Cmd: numtosocket sensor 5", "Chassis: 0 Socket: 4",
        "Script complete",
        "Cmd: numtosocket hpi 1",
    ]), "\n".join(rows[-60:])
    assert shell.app.terminate() == 0


def test_helmetscan_with_a_file_in_place_of_its_folder(run_app, tmp_path):
    """The scan is refused with the folder and the reason in the log; the application goes on."""
    blocker = tmp_path / ".local/share/Vantrel/helmetscan"
    blocker.parent.mkdir(parents=True, exist_ok=True)
    blocker.write_text("not a folder")
    shell = start(run_app, tmp_path, "console-helmetscan")
    connect(shell)
    open_console(shell)
    shell.click(COMMAND_FIELD)

    type_line(shell, "helmetscan")
    shell.wait_log(f"Sensor localization not started: Cannot create folder {blocker}/: Not a directory")
    type_line(shell, "numtosocket sensor 5")
    shell.wait_log("Chassis: 0 Socket: 4")
    shell.shot("refused")
    assert blocker.read_text() == "not a folder"
    assert shell.app.terminate() == 0


def test_markup_in_a_chassis_name_is_shown_as_text(run_app, tmp_path):
    """A discovered chassis whose name holds an image tag: the name reaches the
    event log and the header, and the image is never fetched."""
    fetched = []

    class Probe(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            fetched.append(self.path)
            self.send_error(404)

        def log_message(self, *args):
            pass

    probe = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Probe)
    threading.Thread(target=probe.serve_forever, daemon=True).start()
    try:
        name = f'<img src="http://127.0.0.1:{probe.server_port}/probe.png" width="300" height="300">Sim'
        config = json.loads(Path(sim_config(tmp_path)).read_text())
        config["systems"][0]["name"] = name
        path = tmp_path / "markup-sim.json"
        path.write_text(json.dumps(config))
        shell = start(run_app, tmp_path, "console-markup", env={"VANTREL_SIM_CONFIG": str(path)})
        connect(shell)
        open_console(shell)
        shell.wait_log(f"Connect to {name}")
        # An absence: the name shown, an image request would go out within this time.
        time.sleep(3)
        shell.shot("markup-name")
        assert fetched == []
        assert shell.app.terminate() == 0
    finally:
        probe.shutdown()
        probe.server_close()
