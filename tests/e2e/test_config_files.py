"""Configuration files end to end: the real application with damaged files and past its first 15 s save tick."""
import os
import time
from pathlib import Path

import pytest

from conftest import WINDOW_TITLE, log_file, messages

SAVE_TICK_S = 15
# Past the first periodic save, with room for a slow start under load.
RUN_S = SAVE_TICK_S + 5


def filters_file(home):
    return Path(home) / ".local/share/Vantrel/config/filters.json"


def run_past_first_save_tick(run_app, home, told=None):
    """The application run until its first save tick is over: until it told `told`
    there (the tick loads the filter sets first), or else, telling nothing, for
    RUN_S."""
    app = run_app(home=home)
    assert app.wait_window(WINDOW_TITLE), app.stdout()
    started = time.monotonic()
    while time.monotonic() - started < RUN_S:
        assert app.proc.poll() is None, "the application ended\n" + app.stdout()
        if told and any(m.startswith(told) for m in messages(app.stdout())):
            break
        time.sleep(0.2)
    return app


def test_no_set_stored_leaves_no_file(run_app, tmp_path):
    app = run_past_first_save_tick(run_app, tmp_path)
    assert not filters_file(tmp_path).exists()
    assert app.terminate() == 0
    out = app.stdout()
    assert "Exiting application" in out, out
    assert not filters_file(tmp_path).exists()
    assert list(filters_file(tmp_path).parent.glob("filters.json*")) == []


GARBAGE = b"{ this is not json ]\n"
# One set: a Notch filter without "notchDelta" (malformed), then a complete Low Pass.
ONE_MALFORMED_FILTER = (
    b'{"configs": [{"name": "Lab", "filters": ['
    b'{"channel": "Bz", "class": "Notch", "enabled": true, "freq": 50.0, "order": 2, "type": "Butterworth"}, '
    b'{"channel": "Bz", "class": "Low Pass", "enabled": true, "freq": 40.0, "notchDelta": -1.0, "order": 4, '
    b'"type": "Butterworth"}]}]}')


@pytest.mark.parametrize("content, expected", [
    (GARBAGE, "FilterConfigFile: encountered parse error, fix or remove file {path}"),
    (ONE_MALFORMED_FILTER, "FilterConfigFile: skipping malformed filter entry in {path}: "),
], ids=["garbage", "one-malformed-filter"])
def test_hand_broken_file_is_logged_and_left_untouched(run_app, tmp_path, content, expected):
    path = filters_file(tmp_path)
    path.parent.mkdir(parents=True)
    path.write_bytes(content)
    before = path.stat()

    line = expected.format(path=path)
    app = run_past_first_save_tick(run_app, tmp_path, told=line)
    assert any(m.startswith(line) for m in messages(app.stdout())), app.stdout()
    assert app.terminate() == 0
    out = app.stdout()
    assert "Exiting application" in out, out
    assert any(m.startswith(line) for m in messages(log_file(tmp_path).read_text(errors="replace")))

    # Nothing was stored, so nothing was written: same bytes, same file, no kept copy.
    assert path.read_bytes() == content
    after = path.stat()
    assert (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns)
    assert sorted(p.name for p in path.parent.glob("filters.json*")) == ["filters.json"]


def settings_path(home):
    return Path(home) / ".local/share/Vantrel/config/vantrel-gui.json"


def deep_document(levels):
    return b'{"deep": ' + b"[" * (levels - 1) + b"]" * (levels - 1) + b"}"


@pytest.mark.parametrize("kind", ["fifo", "deep"])
def test_damaged_settings_file_starts_on_defaults(run_app, tmp_path, kind):
    path = settings_path(tmp_path)
    path.parent.mkdir(parents=True)
    if kind == "fifo":
        os.mkfifo(path)
        expected = f"VantrelConfig: failed to open file: {path}"
    else:
        path.write_bytes(deep_document(70000))
        expected = f"VantrelConfig: encountered parse error, fix or remove file {path}"

    app = run_app(home=tmp_path)
    assert app.wait_window(WINDOW_TITLE), app.stdout()
    assert any(m.startswith(expected) for m in messages(app.stdout())), app.stdout()
    assert app.terminate() == 0
    assert "Exiting application" in app.stdout(), app.stdout()
    if kind == "deep":
        # The operator's file is kept aside, never written back pretty-printed.
        kept = list(path.parent.glob("vantrel-gui.json.bad-*"))
        assert len(kept) <= 1
        assert all(k.read_bytes() == deep_document(70000) for k in kept)
        assert path.stat().st_size < 64 * 1024
