"""Recordings started through the system backend against the simulated system:
free-form recordings read back by MNE-Python with the streamed channels and
samples; a study made by the study manager, recorded into through BIDS
requests, accepted by bids-validator and read back by MNE-BIDS; its
participants and sessions read back by the study manager."""
import json
import os
import re
import subprocess
from pathlib import Path

import numpy as np
import pytest

import mne
from mne_bids import BIDSPath, read_raw_bids

from fiff_tool import run_tool

mne.set_log_level("ERROR")

CONFIG = {
    "seed": 9,
    "speed": 50,
    "systems": [{
        "name": "BackendInterop", "address": "127.0.0.9", "sample_rate": 1000, "block_ms": 10, "line_freq": 50,
        "durations": {"hpi_ready": 0.1, "hpi_extra": 0.1},
        "chassis": [{"serial": 48879, "slots": [
            {"card": "sensor", "serial": 256, "sensors": [
                {"id": 11, "initial": 5}, {"id": 12, "initial": 5}, {"id": 13, "initial": 5}, {"id": 14, "initial": 5}]},
            {"card": "sensor", "serial": 257, "sensors": [
                {"id": 21, "initial": 5}, {"id": 22, "initial": 5}, {"id": 23, "initial": 5}, {"id": 24, "initial": 5}]},
            {"card": "sensor", "serial": 258, "sensors": [
                {"id": 31, "initial": 5}, {"id": 32, "initial": 5}, {"id": 33, "initial": 5}, {"id": 34, "initial": 5}]},
            {"card": "helmet_driver", "helmet": {"type": "H64", "version": "1.0", "serial": 25761}},
            {"card": "hpi"},
            {"card": "analog_input"},
            {"card": "digital_input"}]}],
        "streams_on": ["bz", "by", "AI1", "DI1"],
        "plug_map": {"1": "F1", "2": "LT1", "3": "RT1", "4": "C1", "5": "P1", "6": "O1", "7": "F4", "8": "LT3",
                     "9": "RT3", "10": "C3", "11": "P3", "12": "O3"},
        "signal": {"stimulus": {"enabled": True, "interval_s": 0.3, "jitter_s": 0.0, "width_ms": 40}},
    }],
}

STUDY = "Auditory Study"
PARTICIPANT = {"firstName": "Ann", "birthday": "1980/01/02"}
# A study saved with the study builder's defaults: no text for its README.
PLAIN = "Plain"
PLAIN_DESCRIPTION = {"authors": [], "license": "", "keywords": [], "readme": ""}
PLAIN_PROFILE = {"runPadWidth": 2, "sessionMode": "datetime", "taskDefinitions": [],
                 "requireParticipantAge": False, "requireParticipantSex": False, "requireFirstName": False,
                 "requireLastName": False, "requireBirthday": False, "requireAccession": False}


def bids(key, subject, session, task, extra=None):
    params = {"datasetRoot": "@STUDY@", "subject": subject, "session": session, "task": task,
              "study": STUDY, "operator": "op", "runPadWidth": 2, **PARTICIPANT}
    params.update(extra or {})
    return {"op": "startBids", "name": key, "params": params}


def steps(out):
    free = str(out / "free")
    os.makedirs(free, exist_ok=True)
    seq = [
        {"op": "epochTrigger", "trigger": 1}, {"op": "wait", "seconds": 0.5},
        {"op": "start", "name": "untimed", "dir": free, "subDir": "", "file": "untimed", "project": "proj",
         "experimenter": "op"},
        {"op": "wait", "seconds": 1.5}, {"op": "stop"}, {"op": "complete"},
        {"op": "start", "name": "timed", "dir": free, "subDir": "", "file": "timed", "length": 5, "project": "proj",
         "experimenter": "op"},
        {"op": "complete"},
        {"op": "start", "name": "epoch", "dir": free, "subDir": "", "file": "epoch", "epochs": 3, "project": "proj",
         "experimenter": "op"},
        {"op": "complete"},
        {"op": "setBidsRoot", "path": str(out / "bids")},
        {"op": "createStudy", "name": STUDY,
         "description": {"authors": ["A. Author"], "license": "CC0", "readme": "Backend interop study\n"},
         "profile": {"requireFirstName": True, "requireBirthday": True, "sessionMode": "numbered",
                     "taskDefinitions": [{"name": "rest", "recordingMode": "untimed"},
                                         {"name": "auditory", "recordingMode": "epoched", "epochCount": 2,
                                          "epochTrigger": "Stim", "channels": ["Stim"]}]}},
    ]
    for key, sub, ses, task, extra in [("b_01_01_rest1", "01", "01", "rest", None),
                                       ("b_01_01_rest2", "01", "01", "rest", None),
                                       ("b_01_02_rest", "01", "02", "rest", {"firstName": "Ann"}),
                                       ("b_02_01_auditory", "02", "01", "auditory",
                                        {"epochs": 2, "firstName": "Bo", "birthday": "1990/03/04"})]:
        seq.append(bids(key, sub, ses, task, extra))
        if not (extra or {}).get("epochs"):
            seq += [{"op": "wait", "seconds": 1.0}, {"op": "stop"}]
        seq.append({"op": "complete"})
    seq.append({"op": "localize", "helmet": "H64 (Slot 4)", "sensors": 8})
    seq.append({"op": "bidsHpiScan", "name": "hpi",
                "params": {"datasetRoot": "@STUDY@", "subject": "02", "session": "01", "study": STUDY}})
    seq += [{"op": "query", "name": "q01", "study": STUDY, "subject": "01"},
            {"op": "query", "name": "q02", "study": STUDY, "subject": "02"}]
    seq += [{"op": "createStudy", "name": PLAIN, "description": PLAIN_DESCRIPTION, "profile": PLAIN_PROFILE},
            {"op": "startBids", "name": "plain_rest",
             "params": {"datasetRoot": "@PLAIN@", "subject": "01", "session": "20250101120000", "task": "rest",
                        "study": PLAIN, "operator": "op", "runPadWidth": 2}},
            {"op": "wait", "seconds": 1.0}, {"op": "stop"}, {"op": "complete"}]
    return seq


@pytest.fixture(scope="module")
def session(tmp_path_factory):
    out = tmp_path_factory.mktemp("backend")
    home = out / "home"
    settings = home / ".local" / "share" / "Vantrel" / "config"
    settings.mkdir(parents=True)
    # BIDS recordings take the power-line frequency from the filter settings.
    (settings / "vantrel-gui.json").write_text(json.dumps({"data_vis": {"filters": {"line_freq": 50}}}))
    config = out / "sim.json"
    config.write_text(json.dumps(CONFIG))
    study_dir = out / "bids" / re.sub(r"\W", "_", STUDY)
    spec = {"system": "BackendInterop", "address": "127.0.0.9", "steps": steps(out)}
    text = json.dumps(spec).replace("@STUDY@", str(study_dir)).replace("@PLAIN@", str(out / "bids" / PLAIN))
    (out / "steps.json").write_text(text)
    env = dict(os.environ, VANTREL_SIM_CONFIG=str(config), HOME=str(home))
    from fiff_tool import tool_path
    res = subprocess.run([tool_path("backend_record_driver"), str(out / "steps.json"), str(out)], env=env,
                         capture_output=True, text=True, timeout=600)
    assert res.returncode == 0, res.stderr[-4000:]
    manifest = json.loads((out / "manifest.json").read_text())
    entries = {e["name"]: e for e in manifest}
    for e in manifest:
        if "tapped" in e:
            e["tapped_data"] = np.fromfile(e["tapped"], dtype="<f8").reshape(len(e["names"]), e["tapped_cols"])
    return out, study_dir, entries


def aligned(tapped, data):
    """The tapped samples the file holds: the run starting where the file's first column is."""
    for k in range(tapped.shape[1] - data.shape[1] + 1):
        if np.array_equal(tapped[:, k], data[:, 0]) and np.array_equal(tapped[:, k:k + data.shape[1]], data):
            return tapped[:, k:k + data.shape[1]]
    raise AssertionError("the file's samples are not a run of the tapped blocks")


def kind(name):
    if re.fullmatch(r"s\d+_b[xyz]", name):
        return "mag"
    if re.fullmatch(r"(TRIG|AI|AO|DI)\d+", name):
        return "stim"
    return "misc"


@pytest.mark.parametrize("name", ["untimed", "timed", "epoch"])
def test_free_form_recordings_read_in_mne(session, name):
    out, _, entries = session
    e = entries[name]
    assert e["path"] == f"{out}/free//{name}_raw.fif"
    raw = mne.io.read_raw_fif(e["path"], preload=True)
    assert raw.ch_names == e["names"]
    assert raw.get_channel_types() == [kind(n) for n in e["names"]]
    assert raw.info["sfreq"] == 1000.0
    assert raw.info["experimenter"] == "op"
    assert raw.info["proj_name"] == "proj"
    assert "axis_mode" in raw.info["description"] and "version" in raw.info["description"]
    data = raw.get_data()
    if name == "timed":
        assert data.shape[1] == 5 * 1000
    np.testing.assert_array_equal(data, aligned(e["tapped_data"], data))


@pytest.mark.parametrize("which", ["study", "defaults"])
def test_validator_reports_no_error(session, which):
    out, study, entries = session
    if which == "defaults":
        # Saved with the builder's defaults, then recorded into.
        study = out / "bids" / PLAIN
        assert "plain_rest" in entries
    src = os.environ.get("VANTREL_SOURCE_DIR", str(Path(__file__).resolve().parents[2]))
    validator = str(Path(src) / ".node" / "node_modules" / ".bin" / "bids-validator")
    res = subprocess.run([validator, str(study), "--json"], capture_output=True, text=True, timeout=600)
    report = json.loads(res.stdout)
    for w in report["issues"]["warnings"]:
        print("warning:", w["key"], w.get("reason", ""))
    assert report["issues"]["errors"] == [], json.dumps(report["issues"]["errors"], indent=1)[:4000]
    if which == "defaults":
        assert (study / "README").read_text() == f"# {PLAIN}\n"  # its name, though no text was given


@pytest.mark.parametrize("key,sub,ses,task,run", [
    ("b_01_01_rest1", "01", "01", "rest", "01"),
    ("b_01_01_rest2", "01", "01", "rest", "02"),
    ("b_01_02_rest", "01", "02", "rest", "01"),
    ("b_02_01_auditory", "02", "01", "auditory", "01"),
])
def test_mne_bids_reads_each_recording(session, key, sub, ses, task, run):
    _, study, entries = session
    e = entries[key]
    path = BIDSPath(subject=sub, session=ses, task=task, run=run, datatype="meg", root=study)
    assert Path(e["path"]) == path.fpath
    raw = read_raw_bids(path)
    data = raw.get_data()
    np.testing.assert_array_equal(data, aligned(e["tapped_data"], data))
    assert raw.get_channel_types() == [kind(n) for n in e["names"]]
    assert raw.info["line_freq"] == 50.0


def test_bids_hpi_scan_lands_in_the_study(session):
    _, study, entries = session
    assert entries["hpi"]["success"] is True, entries["hpi"]["message"]
    scans = sorted((study / "sub-02" / "ses-01" / "meg").glob("*task-hpi*_meg.fif"))
    assert len(scans) == 1
    raw = mne.io.read_raw_fif(scans[0])
    assert "mag" in raw.get_channel_types()


def test_participants_and_sessions(session):
    _, study, entries = session
    rows = [line.split("\t") for line in (study / "participants.tsv").read_text().splitlines() if line.strip()]
    header, body = rows[0], rows[1:]
    assert [r[header.index("participant_id")] for r in body] == ["sub-01", "sub-02"]
    cells = {r[header.index("participant_id")]: r for r in body}
    assert cells["sub-02"][header.index("first_name")] == "Bo"
    assert cells["sub-02"][header.index("birthday")] == "1990/03/04"
    assert cells["sub-01"][header.index("first_name")] == "Ann"
    q1, q2 = entries["q01"], entries["q02"]
    assert q1["participants"] == ["01", "02"]
    assert q1["info"]["first_name"] == "Ann" and q1["info"]["birthday"] == "1980/01/02"
    assert q2["info"]["first_name"] == "Bo"
    assert q1["nextSession"] == "03"
    assert q2["nextSession"] == "02"
