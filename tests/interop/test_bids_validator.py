"""bids-validator reports no error on a study the layer wrote, with the
application's own extra files in it, and MNE-BIDS reads the recordings back."""
import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import mne
from mne_bids import BIDSPath, read_raw_bids
from mne_bids.tsv_handler import _from_tsv

from recordings import recordings  # noqa: F401

mne.set_log_level("ERROR")


def validator():
    src = os.environ.get("VANTREL_SOURCE_DIR", str(Path(__file__).resolve().parents[2]))
    return str(Path(src) / ".node" / "node_modules" / ".bin" / "bids-validator")


def test_validator_reports_no_error(recordings):
    out, entries = recordings
    root = out / "bids" / "StudyA"
    # files the application places in a study
    (root / ".vantrel-study.json").write_text("{}")
    meg = Path(entries["bids0"]["path"]).parent
    (meg / (Path(entries["bids0"]["path"]).name + ".vgview.json")).write_text("{}")
    (meg / "sub-01_ses-01_task-rest_run-01_filt.fif").write_bytes(Path(entries["bids0"]["path"]).read_bytes())
    # what saves leave: the temporary file of one cut short, and an unreadable
    # table kept aside before it was written anew
    (root / "participants.tsv.tmp-Ab3xZ9").write_text("participant_id\n")
    (root / "sub-01" / "ses-01" / "sub-01_ses-01_scans.tsv.tmp-q1w2e3").write_text("filename\n")
    (root / "participants.json.bad-20250101T120000").write_text("{")
    (root / "sub-01" / "ses-01" / "sub-01_ses-01_scans.tsv.bad-20250101T120000-2").write_text("")
    print(subprocess.run([validator(), "--version"], capture_output=True, text=True).stdout)
    res = subprocess.run([validator(), str(root), "--json"], capture_output=True, text=True, timeout=600)
    report = json.loads(res.stdout)
    for w in report["issues"]["warnings"]:
        print("warning:", w["key"], w.get("reason", ""))
    errors = report["issues"]["errors"]
    assert errors == [], json.dumps(errors, indent=1)[:4000]


@pytest.mark.parametrize("name,sub,ses,task,run", [
    ("bids0", "01", "01", "rest", "01"),
    ("bids2", "01", "02", "rest", "01"),
    ("bids3", "02", "01", "hpi", "01"),
])
def test_mne_bids_reads_recordings(recordings, name, sub, ses, task, run):
    out, entries = recordings
    e = entries[name]
    path = BIDSPath(subject=sub, session=ses, task=task, run=run, datatype="meg",
                    root=out / "bids" / "StudyA")
    raw = read_raw_bids(path)
    np.testing.assert_array_equal(raw.get_data(), e["tapped_data"])
    assert raw.info["bads"] == ["chassis1_sensor2_bz_long"]
    assert raw.info["line_freq"] == 50.0
    assert raw.get_channel_types() == ["mag", "mag", "mag", "stim", "stim", "misc"]
    trig = e["tapped_data"][3]
    onsets = [k for k in range(1, trig.size) if trig[k] != 0 and trig[k - 1] == 0]
    ann = [round(o * 1000) for o, d in zip(raw.annotations.onset, raw.annotations.description) if d == "stimulus"]
    assert ann == onsets


def test_participants_and_scans(recordings):
    out, _ = recordings
    root = out / "bids" / "StudyA"
    rows = [l.split("\t") for l in (root / "participants.tsv").read_text().splitlines()]
    assert rows[0][:4] == ["participant_id", "age", "sex", "handedness"]
    assert [r[0] for r in rows[1:]] == ["sub-01", "sub-02"]
    assert [r[3] for r in rows[1:]] == ["R", "L"]
    # The same table through MNE-BIDS's own reader (the version pinned here reads
    # rows by column name).
    table = _from_tsv(root / "participants.tsv")
    assert dict(zip(table["participant_id"], table["handedness"])) == {"sub-01": "R", "sub-02": "L"}
    sidecar = json.loads((root / "participants.json").read_text())
    assert sidecar["handedness"]["Levels"] == {"R": "right", "L": "left", "A": "ambidextrous"}
    assert "Ann Tab" in rows[1]
    scans = (root / "sub-01" / "ses-02" / "sub-01_ses-02_scans.tsv").read_text().splitlines()
    assert [s.split("\t")[0] for s in scans[1:]] == [
        "meg/sub-01_ses-02_task-rest_run-01_split-01_meg.fif",
        "meg/sub-01_ses-02_task-rest_run-01_split-02_meg.fif"]
