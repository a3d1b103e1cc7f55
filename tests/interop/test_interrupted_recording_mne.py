"""Recordings cut short by a kill in the middle of a buffer write, through the system
backend against the simulated system: the next start of the application repairs each
file it left unfinished, says so in the event log, and MNE-Python then loads it with
every whole buffer. Nothing but the incomplete last tag is removed, and a BIDS
recording's side files stay as they were but for the duration its sidecar gives,
which is then that of the samples the file holds."""
import json
import os
import re
import signal
import struct
import subprocess

import numpy as np
import pytest

import mne

from fiff_tool import tool_path

mne.set_log_level("ERROR")

SYSTEM = {
    "name": "KillInterop", "address": "127.0.0.9", "sample_rate": 1000, "block_ms": 10, "line_freq": 50,
    "chassis": [{"serial": 48879, "slots": [
        {"card": "sensor", "serial": 256, "sensors": [
            {"id": 11, "initial": 5}, {"id": 12, "initial": 5}, {"id": 13, "initial": 5}, {"id": 14, "initial": 5}]},
        {"card": "analog_input"},
        {"card": "digital_input"}]}],
    "streams_on": ["bz", "AI1", "DI1"],
}
STUDY = "Kill Study"
DATA_BUFFER = 300
NCHAN = 10  # four sensors in bz and by, AI1, DI1

# Where each recording is killed: in data buffer `buffer` (0 first), once `byte` bytes
# of its tag (16 header bytes, then 1000 samples x NCHAN doubles) are on disk.
TAG = 16 + 1000 * NCHAN * 8
KILLS = [
    ("boundary", 1, 0, False),          # between two buffers: nothing is incomplete
    ("in_header", 1, 7, False),         # inside the buffer's tag header
    ("no_samples", 2, 16, False),       # the header whole, not one sample
    ("mid_sample", 2, 16 + 12345, False),  # inside a sample of the buffer
    ("last_byte", 1, TAG - 1, False),   # all but the last byte of the second buffer
    ("bids", 1, 16 + 4001, True),       # a BIDS recording
]


def walk(data):
    """The whole tags of a file the recorder wrote, as (kind, position, size), and
    where the first incomplete one starts (the file's length when there is none)."""
    tags, pos = [], 0
    while pos < len(data):
        if len(data) - pos < 16:
            return tags, pos
        kind, _, size, _ = struct.unpack(">iiii", data[pos:pos + 16])
        if pos + 16 + size > len(data):
            return tags, pos
        tags.append((kind, pos, size))
        pos += 16 + size
    return tags, pos


def whole_buffers(data):
    """The samples of every whole data buffer (channels x samples), as the file holds them."""
    tags, _ = walk(data)
    chunks = [np.frombuffer(data[p + 16:p + 16 + n], dtype=">f8").reshape(-1, NCHAN).T
              for kind, p, n in tags if kind == DATA_BUFFER]
    return chunks


def run_driver(out, home, config, steps, name):
    spec = {"steps": steps}
    if config is not None:
        spec.update(system=SYSTEM["name"], address=SYSTEM["address"])
    (out / f"{name}.json").write_text(json.dumps(spec))
    run_dir = out / name
    run_dir.mkdir()
    env = dict(os.environ, VANTREL_SIM_CONFIG=str(config or out / "plain.json"), HOME=str(home))
    res = subprocess.run([tool_path("backend_record_driver"), str(out / f"{name}.json"), str(run_dir)], env=env,
                         capture_output=True, text=True, timeout=300)
    manifest = run_dir / "manifest.json"
    return res, {e["name"]: e for e in json.loads(manifest.read_text())} if manifest.exists() else {}


def sim_config(out, name, buffer, byte):
    config = {"seed": 3, "speed": 50, "systems": [dict(SYSTEM, failures=[
        {"op": "StartRecording", "times": 1, "killed_in_buffer": buffer, "killed_at_byte": byte}])]}
    path = out / f"{name}.sim.json"
    path.write_text(json.dumps(config))
    return path


def files_under(root):
    return {p: p.read_bytes() for p in sorted(root.rglob("*")) if p.is_file()}


@pytest.fixture(scope="module")
def kills(tmp_path_factory):
    """Each recording killed by its own run of the backend, every run after it a start
    of the application in the same home; the last start records nothing."""
    out = tmp_path_factory.mktemp("kills")
    home = out / "home"
    settings = home / ".local" / "share" / "Vantrel" / "config"
    settings.mkdir(parents=True)
    (settings / "vantrel-gui.json").write_text(json.dumps({"data_vis": {"filters": {"line_freq": 50}}}))
    (out / "plain.json").write_text(json.dumps({"seed": 3, "speed": 50, "systems": [SYSTEM]}))
    study = out / "bids" / re.sub(r"\W", "_", STUDY)
    cases, messages = {}, []
    for name, buffer, byte, bids in KILLS:
        steps = [{"op": "eventLog", "name": "started"}]
        if bids:
            steps += [{"op": "setBidsRoot", "path": str(out / "bids")},
                      {"op": "createStudy", "name": STUDY, "description": {"readme": "Kill study\n"},
                       "profile": {"taskDefinitions": [{"name": "rest", "recordingMode": "untimed"}]}},
                      {"op": "startBids", "name": name, "params": {
                          "datasetRoot": str(study), "subject": "01", "session": "01", "task": "rest",
                          "study": STUDY, "operator": "op", "runPadWidth": 2}}]
        else:
            steps.append({"op": "start", "name": name, "dir": str(out / "free"), "file": name})
        steps.append({"op": "wait", "seconds": 30})
        res, manifest = run_driver(out, home, sim_config(out, name, buffer, byte), steps, name)
        assert res.returncode == -signal.SIGKILL, f"{name}: not killed ({res.returncode})\n{res.stderr[-3000:]}"
        messages += manifest["started"]["messages"]
        if bids:
            path = next((study / "sub-01" / "ses-01" / "meg").glob("*_meg.fif"))
            side = {p: b for p, b in files_under(study).items() if p != path}
        else:
            path, side = out / "free" / f"{name}_raw.fif", {}
        cases[name] = {"path": path, "killed": path.read_bytes(), "buffer": buffer, "side": side}
    res, manifest = run_driver(out, home, None, [{"op": "eventLog", "name": "started"}], "restart")
    assert res.returncode == 0, res.stderr[-3000:]
    messages += manifest["started"]["messages"]
    notes = home / ".local" / "share" / "Vantrel" / "recordings-in-progress"
    return cases, messages, study, notes


@pytest.mark.parametrize("name", [k[0] for k in KILLS])
def test_mne_loads_every_whole_buffer_after_the_restart(kills, name):
    cases, messages, _, _ = kills
    case = cases[name]
    killed = case["killed"]
    tags, cut = walk(killed)
    # A buffer cut short by a late block (a loaded machine) moves the kill on to a later one.
    assert sum(kind == DATA_BUFFER for kind, _, _ in tags) >= case["buffer"], "killed before its buffer"
    repaired = case["path"].read_bytes()
    assert repaired == killed[:cut], "more than the incomplete last tag was changed"
    recovered = [m for m in messages if m.startswith(f"Recovered interrupted recording {case['path']}:")]
    if cut < len(killed):
        torn_kind = struct.unpack(">i", killed[cut:cut + 4])[0] if len(killed) - cut >= 16 else None
        what = "buffer" if torn_kind == DATA_BUFFER else "tag"
        assert recovered == [f"Recovered interrupted recording {case['path']}: removed {len(killed) - cut} bytes "
                             f"of an incomplete {what}"], messages
    else:
        assert recovered == [], messages

    raw = mne.io.read_raw_fif(case["path"], preload=True)
    assert raw.info["nchan"] == NCHAN
    expected = np.concatenate(whole_buffers(killed), axis=1)
    assert raw.get_data().shape == expected.shape
    np.testing.assert_array_equal(raw.get_data(), expected)


def test_bids_side_files_change_only_in_the_duration(kills):
    cases, _, study, _ = kills
    case = cases["bids"]
    assert case["side"], "the BIDS recording wrote no side files"
    now = {p: b for p, b in files_under(study).items() if p != case["path"]}
    side = dict(case["side"])
    sidecar = case["path"].with_name(case["path"].name.replace("_meg.fif", "_meg.json"))
    before, after = json.loads(side.pop(sidecar)), json.loads(now.pop(sidecar))
    assert now == side
    samples = sum(chunk.shape[1] for chunk in whole_buffers(case["killed"]))
    assert after == dict(before, RecordingDuration=samples / SYSTEM["sample_rate"])


def test_no_note_is_left(kills):
    _, messages, _, notes = kills
    assert notes.is_dir()
    assert sorted(p.name for p in notes.iterdir()) == []
    assert not [m for m in messages if "repair" in m.lower() and not m.startswith("Recovered")], messages
