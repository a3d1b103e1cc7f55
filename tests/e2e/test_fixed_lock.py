"""The application's own lock file, taken when no VANTREL_LOCK_PATH moves it.

It is the one file every copy on the machine shares: when another copy of the
application or another test run holds it, this test cannot run and says so."""
import fcntl
import os
import struct

import pytest

from conftest import FIXED_LOCK_PATH, WINDOW_TITLE

REFUSED = "A copy of the application is already running"


# struct flock as F_OFD_GETLK takes it: type, whence, start, length, pid.
FLOCK = "hhqqi4x"


def fixed_lock_holder():
    """Who holds the fixed lock file, or None when a copy started now could take it.

    Only looked at (F_OFD_GETLK), never locked: a copy starting meanwhile is not
    told that another runs."""
    if not os.access(FIXED_LOCK_PATH.parent, os.W_OK):
        return f"nobody: {FIXED_LOCK_PATH.parent} is not writable here"
    try:
        fd = os.open(FIXED_LOCK_PATH, os.O_RDONLY | os.O_NOFOLLOW)
    except FileNotFoundError:
        return None
    except OSError as e:
        return f"another user (it cannot be opened: {e.strerror})"
    try:
        # The application locks the whole file for writing.
        asked = struct.pack(FLOCK, fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
        held_as, _, _, _, pid = struct.unpack(FLOCK, fcntl.fcntl(fd, fcntl.F_OFD_GETLK, asked))
        if held_as == fcntl.F_UNLCK:
            return None
        if pid <= 0:  # an open file description's lock, as the application takes: the file names its process
            pid = FIXED_LOCK_PATH.read_text(errors="replace").strip() or "(unknown)"
        return f"process {pid}"
    finally:
        os.close(fd)


def skip_held(holder):
    pytest.skip(f"{FIXED_LOCK_PATH} is held by {holder}, another copy of the application or another "
                "test run on this machine: the application's default lock cannot be tested now")


def test_without_a_lock_path_the_fixed_lock_file_is_taken_and_removed(run_app, tmp_path, monkeypatch):
    monkeypatch.delenv("VANTREL_LOCK_PATH", raising=False)
    holder = fixed_lock_holder()
    if holder:
        skip_held(holder)
    first = run_app()
    if not first.wait_window(WINDOW_TITLE):
        # Taken by someone else between the look above and the start.
        if REFUSED in first.stdout():
            first.kill()
            skip_held(fixed_lock_holder() or "a copy that has ended since")
        pytest.fail("no window\n" + first.state())
    assert FIXED_LOCK_PATH.read_text() == f"{first.proc.pid}\n"

    other_home = tmp_path / "second"
    other_home.mkdir()
    second = run_app(home=other_home)
    assert second.wait_output(REFUSED), second.state()
    second.press_return_in_box()
    assert second.wait() == 1
    assert FIXED_LOCK_PATH.read_text() == f"{first.proc.pid}\n"

    assert first.terminate() == 0
    assert not FIXED_LOCK_PATH.exists()
