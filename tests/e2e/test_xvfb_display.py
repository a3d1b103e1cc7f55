"""The private Xvfb of the end-to-end runs on the display VANTREL_XVFB_DISPLAY names."""
import random
import subprocess
from pathlib import Path

import pytest

from conftest import start_xvfb


def free_display_number():
    for _ in range(100):
        number = random.randrange(2000, 4000)
        if not Path(f"/tmp/.X{number}-lock").exists() and not Path(f"/tmp/.X11-unix/X{number}").exists():
            return number
    pytest.skip("no free display number between 2000 and 4000")


@pytest.mark.parametrize("form", [":{}", "{}"])
def test_the_named_display_is_started_and_a_taken_one_refused(monkeypatch, form):
    # Another run may take the number looked at first: another is chosen then.
    for _ in range(10):
        number = free_display_number()
        monkeypatch.setenv("VANTREL_XVFB_DISPLAY", form.format(number))
        try:
            proc, name = start_xvfb()
            break
        except RuntimeError as e:
            assert "is in use" in str(e)
    else:
        pytest.fail("every free display number looked at was taken before its start")
    try:
        assert name == f":{number}"
        assert subprocess.run(["xdpyinfo", "-display", name], capture_output=True).returncode == 0
        # Taken now: refused, never moved to another number.
        with pytest.raises(RuntimeError, match=f"display :{number} of VANTREL_XVFB_DISPLAY is in use"):
            start_xvfb()
    finally:
        proc.terminate()
        proc.wait(timeout=10)


@pytest.mark.parametrize("value", [":", "x12", ":12a", "-3", "1 2", "１２", "123456"])
def test_a_value_that_names_no_display_number_is_refused(monkeypatch, value):
    monkeypatch.setenv("VANTREL_XVFB_DISPLAY", value)
    with pytest.raises(RuntimeError, match="names no display number"):
        start_xvfb()


def test_without_the_variable_each_server_finds_a_free_number_of_its_own(monkeypatch):
    monkeypatch.delenv("VANTREL_XVFB_DISPLAY", raising=False)
    started = [start_xvfb() for _ in range(3)]
    try:
        names = [name for _, name in started]
        assert len(set(names)) == 3, names
        for proc, name in started:
            assert proc.poll() is None, name
            assert subprocess.run(["xdpyinfo", "-display", name], capture_output=True).returncode == 0, name
    finally:
        for proc, _ in started:
            proc.terminate()
            proc.wait(timeout=10)
