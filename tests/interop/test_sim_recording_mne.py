"""A simulated session records through System::StartRecording / StopRecording; MNE-Python
and FiffReader read the files back with the streams' names, types, units, rate and the
samples DataReady delivered. The HPI and localisation scans' files are read too."""
import json
import re

import numpy as np
import pytest

import mne

from fiff_tool import dump, run_tool

mne.set_log_level("ERROR")

CONFIG = {
    "seed": 5,
    "speed": 50,
    "systems": [{
        "name": "Interop", "address": "127.0.0.9", "sample_rate": 1000, "block_ms": 10,
        "durations": {"hpi_ready": 0.1, "hpi_extra": 0.1},
        "chassis": [{"serial": 48879, "slots": [
            {"card": "sensor", "serial": 256, "sensors": [
                {"id": 11, "initial": 5}, {"id": 12, "initial": 5}, {"id": 13, "initial": 5}, {"id": 14, "initial": 5}]},
            {"card": "sensor", "serial": 257, "sensors": [
                {"id": 21, "initial": 5}, {"id": 22, "initial": 5}, {"id": 23, "initial": 5}, {"id": 24, "initial": 5}]},
            {"card": "helmet_driver", "helmet": {"type": "H64", "version": "1.0", "serial": 25761}},
            {"card": "hpi"},
            {"card": "analog_input"},
            {"card": "analog_output"},
            {"card": "digital_input"},
            {"card": "digital_output"}]}],
        "streams_on": ["bz", "by", "AI1", "DI1", "coilcurrent"],
    }],
}


def expected_kind(name):
    """(MNE type, FIFF unit) of a stream by its library name."""
    if re.fullmatch(r"s\d+_b[xyz]", name):
        return "mag", 112
    if re.fullmatch(r"(TRIG|AI|AO)\d+", name):
        return "stim", 107
    if re.fullmatch(r"DI\d+", name):
        return "stim", -1
    if name.endswith("_cur") or name.endswith("_in") or name.endswith("_out"):
        return "misc", 4  # HPI streams are in ampere
    return "misc", -1


@pytest.fixture(scope="module")
def session(tmp_path_factory):
    out = tmp_path_factory.mktemp("sim")
    config = out / "sim.json"
    CONFIG["helmet_scan_dir"] = str(out / "helmetscan")
    config.write_text(json.dumps(CONFIG))
    run_tool(config, out, name="sim_record_driver")
    manifest = json.loads((out / "manifest.json").read_text())
    entries = {e["name"]: e for e in manifest}
    for e in manifest:
        if "tapped" in e:
            e["tapped_data"] = np.fromfile(e["tapped"], dtype="<f8").reshape(len(e["names"]), e["tapped_cols"])
    return out, entries


def aligned(tapped, data):
    """The tapped samples the file holds: the run starting where the file's first column is."""
    same = lambda a, b: np.all((a == b) | (np.isnan(a) & np.isnan(b)))  # noqa: E731
    for k in range(tapped.shape[1] - data.shape[1] + 1):
        if same(tapped[:, k], data[:, 0]):
            return tapped[:, k:k + data.shape[1]]
    raise AssertionError("the file's first sample is not among the tapped blocks")


@pytest.mark.parametrize("name,status", [("free", 1), ("timed", 0), ("bids", 1)])
def test_recording_reads_back_in_mne_and_fiffreader(session, name, status, tmp_path):
    out, entries = session
    e = entries[name]
    assert e["status"] == status
    if name == "free":
        assert e["path"] == f"{out}/free/a/b/run1_raw.fif"
    if name == "bids":
        assert e["path"] == f"{out}/bids/StudyA/sub-01/ses-01/meg/sub-01_ses-01_task-rest_run-01_meg.fif"
    raw = mne.io.read_raw_fif(e["path"], preload=True)
    assert raw.ch_names == e["names"]
    kinds = [expected_kind(n) for n in e["names"]]
    assert raw.get_channel_types() == [k[0] for k in kinds]
    assert [c["unit"] for c in raw.info["chs"]] == [k[1] for k in kinds]
    assert "misc" in raw.get_channel_types() and "stim" in raw.get_channel_types()
    assert raw.info["sfreq"] == 1000.0
    assert raw.info["lowpass"] <= 500.0
    assert raw.info["line_freq"] == 50.0
    assert raw.info["experimenter"] == "op"
    assert raw.info["proj_name"] == "proj"
    assert "axis_mode" in raw.info["description"]
    assert raw.first_samp == 0
    data = raw.get_data()
    if name == "timed":
        assert data.shape[1] == 1000
    else:
        assert data.shape[1] >= 1000
    np.testing.assert_array_equal(data, aligned(e["tapped_data"], data))
    _, ours = dump(e["path"], tmp_path)
    np.testing.assert_array_equal(ours, data)


@pytest.mark.parametrize("name", ["hpi", "localization"])
def test_scan_files_read_in_mne(session, name):
    out, entries = session
    e = entries[name]
    assert e["status"] == 1
    if name == "hpi":
        assert e["path"] == f"{out}/hpi/20240315_142530_hpi_raw.fif"
    else:
        assert e["path"].startswith(f"{out}/helmetscan/localization-") and e["path"].endswith("_raw.fif")
    raw = mne.io.read_raw_fif(e["path"], preload=True)
    assert raw.info["sfreq"] == 1000.0
    assert "mag" in raw.get_channel_types()
    assert raw.n_times > 0


def test_recording_of_a_killed_process_stays_readable(tmp_path):
    """SIGKILL while recording: the file holds the delivered samples up to its last
    complete buffer (buffers are at most 1 s and reach the system every second)."""
    import signal
    import subprocess
    import time

    from fiff_tool import tool_path

    config = tmp_path / "sim.json"
    config.write_text(json.dumps(CONFIG))
    proc = subprocess.Popen([tool_path("sim_record_driver"), str(config), str(tmp_path), "--until-killed"],
                            stdout=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline().strip() == "recording"
        # Killed once 3.5 s of samples were delivered (three buffers and part of a
        # fourth), however long the loaded machine takes to deliver them.
        row = 8 * len(json.loads((tmp_path / "killed.json").read_text())["names"])
        tapped_path = tmp_path / "killed.tapped.bin"
        deadline = time.monotonic() + 60
        while tapped_path.stat().st_size < 3500 * row:
            assert time.monotonic() < deadline, "the simulated system delivered less than 3.5 s of samples"
            time.sleep(0.1)
    finally:
        proc.send_signal(signal.SIGKILL)
        proc.wait()
    names = json.loads((tmp_path / "killed.json").read_text())["names"]
    tapped = np.fromfile(tmp_path / "killed.tapped.bin", dtype="<f8")
    tapped = tapped[: tapped.size - tapped.size % len(names)].reshape(-1, len(names)).T
    raw = mne.io.read_raw_fif(tmp_path / "killed" / "killed_raw.fif", preload=True)
    assert raw.ch_names == names
    data = raw.get_data()
    np.testing.assert_array_equal(data, aligned(tapped, data))
    start = next(k for k in range(tapped.shape[1]) if np.array_equal(tapped[:, k], data[:, 0], equal_nan=True))
    delivered = tapped.shape[1] - start
    assert data.shape[1] >= delivered - 2000, (data.shape[1], delivered)
    _, ours = dump(tmp_path / "killed" / "killed_raw.fif", tmp_path)
    np.testing.assert_array_equal(ours, data)
