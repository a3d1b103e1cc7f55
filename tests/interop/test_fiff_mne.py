"""FiffReader and FiffStream against MNE-Python: files MNE writes are read with the
same content; copies we write are read by MNE with the same content."""
import numpy as np
import pytest

import mne
from mne.io.constants import FIFF

from fiff_tool import dump, run_tool

mne.set_log_level("ERROR")

LONG = "chassis1_slot12_sensor1_bz"


def make_raw(seed=1, n=3000, sfreq=1000.0, first_samp=0):
    rng = np.random.default_rng(seed)
    names = [LONG, "MEG 002", "STI 014", "MISC 001"]
    info = mne.create_info(names, sfreq, ["mag", "mag", "stim", "misc"])
    data = rng.standard_normal((4, n)) * 1e-12
    data[2] = 0.0
    for onset in (100, 400, 410, 1500, 2999):
        data[2, onset:onset + 20] = 1.0
    data[3] = rng.integers(-1000, 1000, n)
    raw = mne.io.RawArray(data, info, first_samp=first_samp)
    raw.info["bads"] = [LONG]
    raw.info["line_freq"] = 60.0
    with raw.info._unlock():
        raw.info["highpass"] = 0.5
        raw.info["lowpass"] = 200.0
    for k, ch in enumerate(raw.info["chs"]):
        ch["loc"][:3] = [0.01 * k, 0.02, 0.03]
        ch["loc"][9:12] = [0.0, 0.6, 0.8]
    raw.set_meas_date(1700000000.5)
    return raw


def assert_same(meta, data, raw, rtol):
    ours_names = [c["name"] for c in meta["chs"]]
    assert ours_names == raw.ch_names
    assert meta["sfreq"] == pytest.approx(raw.info["sfreq"])
    assert meta["bads"] == raw.info["bads"]
    assert meta["highpass"] == pytest.approx(raw.info["highpass"])
    assert meta["lowpass"] == pytest.approx(raw.info["lowpass"])
    assert meta["first_samp"] == raw.first_samp
    assert meta["last_samp"] == raw.last_samp
    for c, ch in zip(meta["chs"], raw.info["chs"]):
        assert c["kind"] == ch["kind"]
        assert c["unit"] == ch["unit"]
        np.testing.assert_allclose(c["loc"][:3], ch["loc"][:3], rtol=1e-6)
        np.testing.assert_allclose(c["loc"][9:12], ch["loc"][9:12], rtol=1e-6)
    ref = raw.get_data()
    assert data.shape == ref.shape
    np.testing.assert_allclose(data, ref, rtol=rtol, atol=0)


@pytest.mark.parametrize("fmt,rtol", [("single", 1e-6), ("double", 0), ("int", 0), ("short", 0)])
def test_reader_reads_mne_formats(tmp_path, fmt, rtol):
    raw = make_raw(first_samp=1234)
    if fmt in ("int", "short"):
        raw._data[:] = np.round(raw._data * 1e12)  # integers survive the integer formats
        raw._data[2] = (raw._data[2] != 0).astype(float)
    path = tmp_path / "mne_raw.fif"
    raw.save(path, fmt=fmt)
    reloaded = mne.io.read_raw_fif(path, preload=True)
    meta, data = dump(path, tmp_path)
    assert_same(meta, data, reloaded, rtol)
    assert meta["helmet"] is None
    assert meta["stim"] == ["STI 014"]
    for info in meta["dataChannels"].values():
        assert info["streamType"] == -1 and info["sensor"] == -1 and info["location"] == ""


def test_reader_follows_mne_split_set(tmp_path):
    raw = make_raw(n=150000)
    path = tmp_path / "split_raw.fif"
    raw.save(path, split_size="3MB", fmt="double", buffer_size_sec=0.5)
    assert (tmp_path / "split_raw-1.fif").exists()
    meta, data = dump(path, tmp_path)
    assert_same(meta, data, mne.io.read_raw_fif(path, preload=True), 0)


def test_events_match_mne_find_events(tmp_path):
    raw = make_raw()
    path = tmp_path / "events_raw.fif"
    raw.save(path, fmt="double")
    raw.set_annotations(mne.Annotations([0.1, 1.5], [0, 0], ["a", "b"]))
    expected = mne.find_events(mne.io.read_raw_fif(path), stim_channel="STI 014", initial_event=False)
    got = run_tool("events", path, "STI 014", 0.5, 1.5, 0)
    assert [int(x) for x in eval(got)] == [int(s) - raw.first_samp for s in expected[:, 0]]


def test_copy_is_read_by_mne(tmp_path):
    raw = make_raw(first_samp=500)
    src = tmp_path / "src_raw.fif"
    raw.save(src, fmt="single")
    source = mne.io.read_raw_fif(src, preload=True)
    out = tmp_path / "src_filt.fif"
    run_tool("copy", src, out, 40000)
    assert (tmp_path / "src_filt-1.fif").exists()
    copy = mne.io.read_raw_fif(out, preload=True)
    assert copy.ch_names == source.ch_names
    assert copy.get_channel_types() == ["mag", "mag", "stim", "misc"]
    assert copy.first_samp == 0
    assert copy.info["bads"] == [LONG]
    assert copy.info["line_freq"] == 60.0
    assert copy.info["meas_date"] == source.info["meas_date"]
    assert [c["unit"] for c in copy.info["chs"]] == [c["unit"] for c in source.info["chs"]]
    np.testing.assert_allclose(copy.get_data(), source.get_data(), rtol=1e-12, atol=0)
    # and the copy reads back the same through our own reader
    meta, data = dump(out, tmp_path)
    np.testing.assert_allclose(data, source.get_data(), rtol=1e-12, atol=0)
