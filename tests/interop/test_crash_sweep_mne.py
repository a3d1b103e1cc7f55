"""A split recording stopped at a sample of its file operations, every part
switch among them, as a kill or a power cut at that instant would stop it, then
repaired as the next start of the application repairs it: MNE-Python loads the
set with every whole buffer the recorder wrote before the stop (after a power
cut: at least every buffer that was on the disk), bit-equal. Likewise with that
operation alone failing (a full disk, an I/O error): the recording ends with the
error told, and MNE-Python loads the set to its last whole buffer, with no part
left beside it."""
import json
from pathlib import Path

import numpy as np
import pytest

import mne

from fiff_tool import run_tool

mne.set_log_level("ERROR")

CUT, COMPLETE, NO_DATA, GONE = 0, 1, 2, 3
LENGTH_REACHED, DISK_FULL, WRITE_ERROR = 0, 4, 5
RATE, NCHAN, BUFFERS = 4, 2, 12


def expected(buffers):
    samples = np.arange(buffers * RATE)
    return np.vstack([1e-12 * (samples % 97) * (c + 1) for c in range(NCHAN)])


def run_sweep(tmp_path_factory, prefix, mode, kind):
    """Runs the crash driver in `mode` on a `kind` recording: the mode and the driver's manifest."""
    out = tmp_path_factory.mktemp(f"{prefix}-{mode}-{kind}")
    run_tool(out, mode, kind, name="crash_record_driver")
    return mode, json.loads((out / "manifest.json").read_text())


@pytest.fixture(scope="module", params=[("kill", "free"), ("power", "free"), ("kill", "bids"), ("power", "bids"),
                                        ("torn", "free")],
                ids=lambda p: "-".join(p))
def sweep(request, tmp_path_factory):
    return run_sweep(tmp_path_factory, "crash", *request.param)


def test_mne_loads_the_set_at_every_sampled_stop(sweep):
    mode, manifest = sweep
    runs = [r for r in manifest["runs"] if r["stopped"]]
    assert len(runs) >= 10, manifest
    switches = 0
    for run in runs:
        first = Path(run["first"])
        repairs = run["repairs"]
        assert len(repairs) <= 1, run
        switches += any(r["without_data"] for r in repairs)
        if run["synced"] == 0:
            # Nothing of it is on the disk: the repair says so, and keeps what there is.
            assert not repairs or repairs[0]["outcome"] in (NO_DATA, GONE), run
            assert len(run["parts"]) <= 1, run
            continue
        raw = mne.io.read_raw_fif(first, preload=True)
        data = raw.get_data()
        # No part the set does not load is left beside it, torn or not.
        assert len(run["parts"]) == len(raw.filenames), run
        assert data.shape[1] % RATE == 0, run
        buffers = data.shape[1] // RATE
        assert run["synced"] <= buffers <= run["written"], run
        if mode == "kill":
            assert buffers == run["written"], run
        np.testing.assert_array_equal(data, expected(buffers))
        # Only a stop after the note was removed, at the very end, leaves none.
        assert (repairs and repairs[0]["outcome"] in (CUT, COMPLETE)) or (not repairs and buffers == BUFFERS), run
    assert switches > 0, "no sampled stop fell in a part switch"


def assert_loads_every_buffer_written(run):
    """MNE-Python loads the set with every buffer the recorder wrote, bit-equal,
    and no part is left beside it; a recording that wrote none leaves at most
    its first part."""
    if run["written"] == 0:
        assert len(run["parts"]) <= 1, run
        return
    raw = mne.io.read_raw_fif(run["first"], preload=True)
    data = raw.get_data()
    assert data.shape[1] == run["written"] * RATE, run
    np.testing.assert_array_equal(data, expected(run["written"]))
    assert len(run["parts"]) == len(raw.filenames), run


@pytest.fixture(scope="module", params=[("nospace", "free"), ("eio", "bids")], ids=lambda p: "-".join(p))
def error_sweep(request, tmp_path_factory):
    return run_sweep(tmp_path_factory, "error", *request.param)


def test_mne_loads_the_set_after_an_error_at_every_sampled_operation(error_sweep):
    mode, manifest = error_sweep
    runs = [r for r in manifest["runs"] if r["stopped"] and r["status"] >= 0]
    assert len(runs) >= 10, manifest
    told = 0
    for run in runs:
        if run["on_note"]:
            # Without its note the recording goes on, whole.
            assert run["status"] == LENGTH_REACHED, run
        else:
            assert run["status"] == (DISK_FULL if mode == "nospace" else WRITE_ERROR), run
            told += 1
        assert_loads_every_buffer_written(run)
    assert told > 0, "no sampled error ended a recording"


@pytest.fixture(scope="module", params=[("eio-kill", "free"), ("nospace-kill", "free")], ids=lambda p: "-".join(p))
def error_kill_sweep(request, tmp_path_factory):
    return run_sweep(tmp_path_factory, "error-kill", *request.param)


def test_mne_loads_the_set_after_an_error_then_a_kill(error_kill_sweep):
    """An error at a sampled operation (a part switch's note among them), then
    a kill at each of the eight operations after it, then the next start's
    repair: MNE-Python loads the set with every whole buffer written, and no
    part is left beside it. A recording whose first note could not be written
    goes on unnoted, which the recorder tells: no repair follows it."""
    mode, manifest = error_kill_sweep
    runs = [r for r in manifest["runs"] if r["stopped"] and r["status"] >= 0]
    assert len(runs) >= 80, manifest
    stale = 0
    for run in runs:
        if run["on_note"] and run["killed"] and not run["repairs"]:
            continue
        repairs = run["repairs"]
        assert len(repairs) <= 1, run
        stale += any(r["without_data"] for r in repairs) and run["on_note"]
        assert_loads_every_buffer_written(run)
        assert not repairs or not run["written"] or repairs[0]["outcome"] in (CUT, COMPLETE), run
    assert stale > 0, "no kill after a failed note left a part without data to drop"


def copy_samples(buffers, shift):
    samples = np.arange(buffers * RATE) + shift
    return np.vstack([1e-12 * (samples % 97) * (c + 1) for c in range(NCHAN)])


@pytest.fixture(scope="module", params=["kill", "power", "eio"])
def copy_sweep(request, tmp_path_factory):
    return run_sweep(tmp_path_factory, "copy", request.param, "copy")


def test_mne_never_loads_a_copy_mixed_with_the_earlier_one(copy_sweep):
    """A filtered copy saved over an earlier copy split in twice as many parts,
    stopped at every operation: what MNE-Python loads from the first part is
    the earlier copy whole or the new one whole, never the first part of one
    with parts of the other; a save that succeeded leaves no earlier part
    beside its set."""
    mode, manifest = copy_sweep
    assert manifest["saved"], manifest
    new, earlier = copy_samples(BUFFERS, 0), copy_samples(2 * BUFFERS, 5)

    def same(data, expected):
        return data.shape == expected.shape and np.allclose(data, expected, rtol=1e-6, atol=0)

    seen = set()
    for run in manifest["runs"]:
        first = Path(run["first"])
        if not first.exists():
            # Only a kill stops between setting the earlier first part aside and naming the new one.
            assert mode == "kill" and not run["saved"], run
            seen.add("none")
            continue
        raw = mne.io.read_raw_fif(first, preload=True)
        data = raw.get_data()
        if same(data, new):
            seen.add("new")
            assert len(raw.filenames) >= 2, run
            if run["saved"]:
                assert len(run["parts"]) == len(raw.filenames), run
        else:
            assert same(data, earlier), f"a mixed set loads: {len(raw.filenames)} parts, {data.shape}: {run}"
            assert not run["saved"], run
            seen.add("earlier")
    assert {"new", "earlier"} <= seen, seen


def test_after_the_next_start_mne_loads_the_earlier_copy_or_the_new_one_at_its_name(copy_sweep):
    """The same stops, then the next start of the application settles the
    save's note: the copy's name always holds a set MNE-Python loads whole,
    the earlier copy or the new one, and no hidden file of the save is left."""
    mode, manifest = copy_sweep
    new, earlier = copy_samples(BUFFERS, 0), copy_samples(2 * BUFFERS, 5)
    seen = set()
    for run in manifest["runs"]:
        assert run["hidden"] == [], run
        started = Path(run["started"])
        assert started.exists(), f"nothing at the copy's name after the next start: {run}"
        data = mne.io.read_raw_fif(started, preload=True).get_data()
        if data.shape == new.shape and np.allclose(data, new, rtol=1e-6, atol=0):
            seen.add("new")
        else:
            assert data.shape == earlier.shape and np.allclose(data, earlier, rtol=1e-6, atol=0), run
            seen.add("earlier")
    assert {"new", "earlier"} <= seen, seen

