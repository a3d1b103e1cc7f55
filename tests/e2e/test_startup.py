"""The real application under Xvfb: command line, start-up order, boxes, lock and quit."""
import os
import re
import subprocess
from pathlib import Path

import pytest

from conftest import GUI, LOCK_PATH, WINDOW_TITLE, log_file, messages, settings_file


@pytest.mark.parametrize("args", [["--version"], ["--version", "x", "y"]])
def test_version_prints_and_creates_nothing(tmp_path, args):
    home = tmp_path / "home"
    home.mkdir()
    r = subprocess.run([GUI, *args], capture_output=True, env={**os.environ, "HOME": str(home)})
    assert r.returncode == 0
    assert r.stdout == b"0.12.18\n"
    assert list(home.iterdir()) == []


@pytest.mark.parametrize("flag", ["-h", "--help"])
def test_help_prints_program_path_as_typed(tmp_path, flag):
    gui = Path(GUI)
    r = subprocess.run(["./" + gui.name, flag], capture_output=True, cwd=gui.parent,
                       env={**os.environ, "HOME": str(tmp_path)})
    assert r.returncode == 0
    assert r.stdout == f"Usage: ./{gui.name} [--version]\n".encode()


@pytest.mark.parametrize("args", [["--VERSION"], ["-x", "--version"]])
def test_other_arguments_start_normally(run_app, tmp_path, args):
    app = run_app(*args)
    assert app.wait_window(WINDOW_TITLE), app.stdout()
    assert app.terminate() == 0


def test_normal_start_and_quit(run_app, tmp_path):
    app = run_app()
    assert app.wait_window(WINDOW_TITLE), app.stdout()
    out = app.stdout()
    assert "\x1b[" not in out, "redirected stdout must carry no colour codes"
    msgs = messages(out)
    assert msgs[0] == "Starting application"
    expected = ["Qt Version: 6.4.2", "OpenGL vendor ", "OpenGL renderer: ", "OpenGL Version: ",
                "Skip NVIDIA check", "Init version 0.12.18-g18de60c", "Start device discovery",
                "Got discovery", "Discovered name: "]
    pos = 0
    for prefix in expected:
        while pos < len(msgs) and not msgs[pos].startswith(prefix):
            pos += 1
        assert pos < len(msgs), f"missing or out of order: {prefix}\n{out}"
    assert msgs[pos].endswith("status: StatusOk")

    assert LOCK_PATH.read_text() == f"{app.proc.pid}\n"
    cwd = os.readlink(f"/proc/{app.proc.pid}/cwd")
    assert cwd == str(tmp_path / "Vantrel/recordings")
    assert settings_file(tmp_path).read_text() == "null"

    assert app.terminate() == 0
    msgs = messages(app.stdout())
    assert "Backend shutdown" in msgs
    assert msgs[-1] == "Exiting application"
    assert msgs.index("Backend shutdown") < msgs.index("Exiting application")
    assert not LOCK_PATH.exists()

    text = settings_file(tmp_path).read_text()
    assert '"last_version": "0.12.18"' in text
    assert not text.endswith("\n")
    first_log = log_file(tmp_path).read_text()
    assert messages(first_log)[0] == "Starting application"

    # A second run appends to the same log file.
    app2 = run_app()
    assert app2.wait_window(WINDOW_TITLE), app2.stdout()
    assert app2.terminate() == 0
    second_log = log_file(tmp_path).read_text()
    assert second_log.startswith(first_log)
    assert messages(second_log).count("Starting application") == 2


def test_empty_skip_variable_still_skips(run_app):
    app = run_app(skip_nvidia=False, env={"SKIP_NVIDIA_CHECK": ""})
    assert app.wait_window(WINDOW_TITLE), app.stdout()
    assert "Skip NVIDIA check" in messages(app.stdout())
    assert app.terminate() == 0


def test_vendor_warning_box_then_window(run_app):
    app = run_app(skip_nvidia=False)
    assert app.wait_output("OpenGL Version: ")
    app.press_return_in_box()
    assert app.wait_window(WINDOW_TITLE), app.stdout()
    assert "Skip NVIDIA check" not in messages(app.stdout())
    assert app.terminate() == 0


def test_termination_while_the_vendor_box_is_open(run_app):
    app = run_app(skip_nvidia=False)
    assert app.wait_output("OpenGL Version: ")
    assert app.wait_window(), "no message box appeared\n" + app.stdout()
    assert app.terminate() == 0
    msgs = messages(app.stdout())
    assert msgs[-1] == "Exiting application"
    assert "Backend shutdown" in msgs
    assert not LOCK_PATH.exists()


def test_second_copy_is_refused(run_app, tmp_path):
    first = run_app()
    assert first.wait_window(WINDOW_TITLE), first.stdout()
    other_home = tmp_path / "second"
    other_home.mkdir()
    second = run_app(home=other_home)
    assert second.wait_output("A copy of the application is already running")
    second.press_return_in_box()
    assert second.wait() == 1
    assert LOCK_PATH.read_text() == f"{first.proc.pid}\n"
    assert first.terminate() == 0


def test_stale_lock_file_does_not_block(run_app):
    LOCK_PATH.write_text("999999\n")
    app = run_app()
    assert app.wait_window(WINDOW_TITLE), app.stdout()
    assert LOCK_PATH.read_text() == f"{app.proc.pid}\n"
    assert app.terminate() == 0


def test_broken_settings_file_is_kept_aside(run_app, tmp_path):
    settings = settings_file(tmp_path)
    settings.parent.mkdir(parents=True)
    settings.write_text("{")
    app = run_app()
    assert app.wait_window(WINDOW_TITLE), app.stdout()
    assert any(m.startswith("VantrelConfig: encountered parse error, fix or remove file ")
               for m in messages(app.stdout()))
    assert app.terminate() == 0
    backups = list(settings.parent.glob("vantrel-gui.json.bad-*"))
    assert len(backups) == 1 and backups[0].read_text() == "{"
    assert '"last_version": "0.12.18"' in settings.read_text()


def test_recordings_directory_under_a_file_fails(run_app, tmp_path):
    blocker = tmp_path / "plainfile"
    blocker.write_text("x")
    settings = settings_file(tmp_path)
    settings.parent.mkdir(parents=True)
    settings.write_text('{"data_vis": {"recording": {"recording_dir": "%s/sub/"}}}' % blocker)
    app = run_app()
    assert app.wait_output("Cannot use the recordings directory")
    app.press_return_in_box()
    assert app.wait() == 1
    assert not LOCK_PATH.exists()


QML_DIAGNOSTIC = re.compile(r"qrc:/(orlentaworks|qt/qml)/\S*:\d+:")


def test_start_and_quit_without_qml_warnings(run_app, tmp_path):
    """The module's documents load and run without a warning or error from the QML engine."""
    app = run_app()
    assert app.wait_window(WINDOW_TITLE), app.stdout()
    assert app.terminate() == 0
    for name, text in (("output", app.stdout()), ("log", log_file(tmp_path).read_text())):
        found = [line for line in text.splitlines() if QML_DIAGNOSTIC.search(line)]
        assert not found, f"QML diagnostics in the {name}:\n" + "\n".join(found)
