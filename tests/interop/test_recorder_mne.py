"""MNE-Python and FiffReader read every kind of file the recorder writes, with the
samples that were fed to it."""
import numpy as np
import pytest

import mne

from fiff_tool import dump
from recordings import CHANNELS, TYPES, UNITS, recordings  # noqa: F401

mne.set_log_level("ERROR")

NAMES = ["free", "timed", "diskfull", "lost", "bids0", "bids2", "bids3"]


def expected_samples(entry):
    if entry["name"] == "timed":
        return 2000
    if entry["name"] == "diskfull":
        return None  # cut back to the last complete buffer
    return entry["nsamp_tapped"]


@pytest.mark.parametrize("name", NAMES)
def test_mne_reads_recording(recordings, name, tmp_path):
    _, entries = recordings
    e = entries[name]
    expected_status = {"timed": 0, "diskfull": 4, "lost": 3}.get(name, 1)
    assert e["status"] == expected_status
    raw = mne.io.read_raw_fif(e["path"], preload=True, allow_maxshield=True)
    assert raw.ch_names == CHANNELS
    assert raw.get_channel_types() == TYPES
    assert [c["unit"] for c in raw.info["chs"]] == UNITS[:5] + [4 if name == "free" else 107]
    assert raw.info["sfreq"] == 1000.0
    assert raw.info["highpass"] == pytest.approx(0.1)
    assert raw.info["lowpass"] == pytest.approx(400.0)
    assert raw.info["bads"] == ["chassis1_sensor2_bz_long"]
    assert raw.info["experimenter"] in ("op", None)
    assert raw.info["meas_date"] is not None
    if name == "free" or name.startswith("bids"):
        assert "axis_mode" in raw.info["description"]
    assert raw.first_samp == 0
    n = expected_samples(e)
    data = raw.get_data()
    if n is None:
        assert 1000 <= data.shape[1] < e["nsamp_tapped"]
        assert data.shape[1] % 1000 == 0
    else:
        assert data.shape[1] == n
    np.testing.assert_array_equal(data, e["tapped_data"][:, : data.shape[1]])
    # positions and normals of the localised sensor (device frame)
    np.testing.assert_allclose(raw.info["chs"][0]["loc"][:3], [0.01, 0.02, 0.09], rtol=1e-6)
    np.testing.assert_allclose(raw.info["chs"][0]["loc"][9:12], [0, 0, 1])
    np.testing.assert_allclose(raw.info["chs"][1]["loc"][9:12], [0, 1, 0])
    # FiffReader sees the same
    meta, ours = dump(e["path"], tmp_path)
    np.testing.assert_array_equal(ours, data)
    assert meta["helmet"] == ["H64", "1"]
    assert meta["dataChannels"]["0"] == {"name": "s1_bz", "streamType": 26, "sensor": 1, "location": "A1"}
    assert meta["stim"] == ["di", "trig1"]


def test_free_form_details(recordings):
    _, entries = recordings
    raw = mne.io.read_raw_fif(entries["free"]["path"])
    assert raw.info["line_freq"] == 60.0
    assert raw.info["proj_name"] == "proj"
    # the stream missing from every second block is NaN there
    assert np.isnan(raw.get_data()[5, 100:200]).all()
    # digital words above 2^24 survive
    assert raw.get_data()[4, 0] == float((1 << 25))


def test_split_bids_recording(recordings):
    _, entries = recordings
    e = entries["bids2"]
    assert e["path"].endswith("_split-01_meg.fif")
    raw = mne.io.read_raw_fif(e["path"], preload=True)
    np.testing.assert_array_equal(raw.get_data(), e["tapped_data"])
