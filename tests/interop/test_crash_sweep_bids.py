"""A BIDS split recording stopped at a sample of its file operations (every
part switch among them), as a kill or a power cut would stop it, or meeting a
disk that fills up there and stays full, then repaired
as the next start of the application repairs it: the BIDS validator finds no
error in the dataset, its scans table names no missing file, and MNE-BIDS reads
the run with every sample MNE-Python reads from its FIFF set. A disk that
fills up is told as one, and a start it stops leaves no subject without data."""
import json
import os
import subprocess
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pytest

import mne
from mne_bids import BIDSPath, read_raw_bids
from mne_bids.tsv_handler import _from_tsv

from fiff_tool import run_tool

mne.set_log_level("ERROR")

RUN = "sub-01_task-rest_run-01"


def validator():
    src = os.environ.get("VANTREL_SOURCE_DIR", str(Path(__file__).resolve().parents[2]))
    return str(Path(src) / ".node" / "node_modules" / ".bin" / "bids-validator")


def validation_errors(root):
    res = subprocess.run([validator(), str(root), "--json"], capture_output=True, text=True, timeout=600)
    return json.loads(res.stdout)["issues"]["errors"]


@pytest.fixture(scope="module", params=["kill", "power", "full"])
def sweep(request, tmp_path_factory):
    out = tmp_path_factory.mktemp(f"crash-bids-{request.param}")
    run_tool(out, request.param, "bids", name="crash_record_driver")
    manifest = json.loads((out / "manifest.json").read_text())
    runs = []
    for run in manifest["runs"]:
        meg = out / f"k{run['k']}" / "bids" / "sub-01" / "meg"
        parts = sorted(p.name for p in meg.glob(RUN + "*.fif")) if meg.is_dir() else []
        runs.append(dict(run, root=meg.parents[1], meg=meg, parts=parts, mode=request.param))
    return runs


def test_the_scans_table_names_no_missing_file(sweep):
    for run in sweep:
        scans = run["meg"].parent / "sub-01_scans.tsv"
        if not scans.exists():
            continue
        for name in _from_tsv(scans)["filename"]:
            assert (run["meg"].parent / name).is_file(), (run["k"], name, run["parts"])


def test_the_validator_finds_no_error_after_any_stop(sweep):
    # A dataset where no part of the run was named holds no recording to validate.
    with_parts = [run for run in sweep if run["parts"]]
    assert len(with_parts) >= 10
    with ThreadPoolExecutor(max_workers=4) as pool:
        reports = list(pool.map(lambda run: validation_errors(run["root"]), with_parts))
    for run, errors in zip(with_parts, reports):
        assert errors == [], (run["k"], run["parts"], json.dumps(errors, indent=1)[:3000])


def test_mne_bids_reads_the_run_after_any_stop_that_left_data(sweep):
    with_data = [run for run in sweep if run["stopped"] and run["synced"] > 0]
    assert len(with_data) >= 10
    for run in with_data:
        first = Path(run["first"])
        expected = mne.io.read_raw_fif(first, preload=True).get_data()
        path = BIDSPath(subject="01", task="rest", run="01", datatype="meg", root=run["root"])
        raw = read_raw_bids(path)
        np.testing.assert_array_equal(raw.get_data(), expected, err_msg=f"stopped at {run['k']}")
        sidecar = json.loads((run["meg"] / (RUN + "_meg.json")).read_text())
        assert sidecar["RecordingDuration"] == expected.shape[1] / raw.info["sfreq"], run["k"]


DISK_FULL = 4  # RecordingCompleteStatus


def test_a_disk_that_fills_is_told_as_one_wherever_it_fills(sweep):
    if sweep[0]["mode"] != "full":
        pytest.skip("only a disk that fills up")
    runs = [run for run in sweep if run["stopped"] and run["status"] >= 0]
    # Every recording that met the full disk, at a part switch too, ends with the disk-full status.
    assert len(runs) >= 10
    for run in runs:
        if run["on_note"] and run["status"] == 0:
            continue  # only the note's last mark met it: the recording ended whole
        assert run["status"] == DISK_FULL, (run["k"], run["status"], run["parts"])


def test_a_start_that_failed_leaves_nothing_of_a_subject_without_data(sweep):
    if sweep[0]["mode"] != "full":
        pytest.skip("only a disk that fills up")
    failed = [run for run in sweep if run["status"] < 0 and not run["parts"]]
    assert failed, "no stop fell in the start"

    for run in failed:
        root = run["root"]
        assert not (root / "sub-01").exists(), (run["k"], sorted(p.name for p in root.rglob("*")))
        participants = root / "participants.tsv"
        if participants.exists():
            assert "sub-01" not in _from_tsv(participants)["participant_id"], run["k"]
    # What such a start leaves, the dataset's own description at most, is no dataset the validator faults.
    with_files = [run for run in failed if any(p.name != "dataset_description.json" for p in run["root"].iterdir())]
    for run in with_files:
        assert validation_errors(run["root"]) == [], run["k"]


@pytest.fixture(scope="module")
def start_sweep(tmp_path_factory):
    """Every operation of the start (to a little past the first part's name)
    meets an I/O error, and a kill comes 1 to 8 operations later; then the
    next start repairs what the notes name."""
    out = tmp_path_factory.mktemp("crash-bids-start")
    run_tool(out, "start-eio-kill", "bids", name="crash_record_driver")
    manifest = json.loads((out / "manifest.json").read_text())
    runs = []
    for run in manifest["runs"]:
        root = Path(run["dir"]) / "bids"
        meg = root / "sub-01" / "meg"
        parts = sorted(p.name for p in meg.glob(RUN + "*.fif")) if meg.is_dir() else []
        runs.append(dict(run, root=root, meg=meg, parts=parts))
    return runs


def listed_in(table, column):
    return list(_from_tsv(table)[column]) if table.exists() else []


def test_a_start_cut_short_leaves_only_what_a_reader_loads(start_sweep):
    """No temporary file is left; a subject's folder, its row and its scans table
    stand only for a run that MNE-Python and MNE-BIDS load, with every sample of
    its FIFF set; and the validator finds no error in any dataset that holds a run."""
    with_data = []
    for run in start_sweep:
        at = (run["k"], run["kill_after"])
        root = run["root"]
        assert not [p.name for p in root.rglob("*") if ".tmp-" in p.name], at
        scans = listed_in(run["meg"].parent / "sub-01_scans.tsv", "filename")
        participants = listed_in(root / "participants.tsv", "participant_id")
        if not run["parts"]:
            assert not (root / "sub-01").exists(), (at, sorted(str(p) for p in root.rglob("*")))
            assert "sub-01" not in participants, at
            continue
        with_data.append(run)
        assert "sub-01" in participants, at
        assert scans == ["meg/" + name for name in run["parts"]], (at, scans, run["parts"])
        expected = mne.io.read_raw_fif(run["meg"] / run["parts"][0], preload=True).get_data()
        assert expected.shape[1] > 0, at
        raw = read_raw_bids(BIDSPath(subject="01", task="rest", run="01", datatype="meg", root=root))
        np.testing.assert_array_equal(raw.get_data(), expected, err_msg=str(at))
    assert with_data, "no stop left a run with data"
    assert len(with_data) < len(start_sweep), "every stop left a run with data"
    with ThreadPoolExecutor(max_workers=4) as pool:
        reports = list(pool.map(lambda run: validation_errors(run["root"]), with_data))
    for run, errors in zip(with_data, reports):
        assert errors == [], ((run["k"], run["kill_after"]), json.dumps(errors, indent=1)[:3000])
