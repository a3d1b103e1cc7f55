"""The offline analysis backend against MNE-Python and scipy on the same files:
zero-phase filtering, trigger, digital and analog event onsets, epoch averages,
HFC, the filtered copy as MNE-Python reads it, and an announced spectrum.
Files come from this system's writer (bz/by on a helmet, so HFC and epochs apply),
from the simulated system's recorder after a localisation, and from MNE-Python itself
(single and double precision, first_samp above 0)."""
import copy
import json
import math
from pathlib import Path

import numpy as np
import pytest
import scipy.signal as sig
import scipy.signal.windows

import mne

from fiff_tool import run_tool
from test_sim_recording_mne import CONFIG as SIM_CONFIG

mne.set_log_level("ERROR")

LOW, HIGH, LINE, NOTCH = "Low Pass", "High Pass", "Line", "Notch"
RP = 10 * math.log10(1 + 0.5**2)  # the Chebyshev ripple of epsilon = 0.5


def recorder_config(scan_dir):
    """The simulated system of the recording checks, with trigger pulses and a
    homogeneous background field."""
    config = copy.deepcopy(SIM_CONFIG)
    config["helmet_scan_dir"] = str(scan_dir)
    config["systems"][0]["signal"] = {
        "homogeneous_rms": 2e-11, "stimulus": {"enabled": True, "interval_s": 0.7, "jitter_s": 0.1, "width_ms": 20}}
    return config


# Each file's first trigger channel.
TRIGGER = {"recorder": "TRIG1"}


def driver(*args):
    return run_tool(*args, name="analysis_driver")


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    out = tmp_path_factory.mktemp("analysis")
    ours = out / "ours_raw.fif"
    driver("write", ours, 7)
    result = {"ours": ours}
    rng = np.random.default_rng(11)
    n, fs = 20000, 1000.0
    t = np.arange(n) / fs
    mag = 1e-12 * (rng.standard_normal((6, n)) + np.sin(2 * np.pi * np.outer(np.arange(3, 9), t)))
    trig = np.zeros(n)
    for at in range(500, n - 500, 1700):
        trig[at:at + 15] = 1.0
    word = ((np.arange(n) // 130) % 8).astype(float)
    info = mne.create_info([f"m{i}" for i in range(6)] + ["trig1", "din1"], fs, ["mag"] * 6 + ["stim"] * 2)
    for fmt in ("single", "double"):
        raw = mne.io.RawArray(np.vstack([mag, trig, word]), info, first_samp=1234)
        path = out / f"mne_{fmt}_raw.fif"
        raw.save(path, fmt=fmt)
        result[f"mne_{fmt}"] = path
    # The simulated system's recorder, after a localisation placed the sensors.
    (out / "sim.json").write_text(json.dumps(recorder_config(out / "helmetscan")))
    run_tool(out / "sim.json", out / "sim", "--after-localization", 20, name="sim_record_driver")
    manifest = json.loads((out / "sim" / "manifest.json").read_text())
    assert manifest[0]["status"] == 0  # its length reached
    result["recorder"] = Path(manifest[0]["path"])
    return result


def analyse(path, session, tmp_path, *options):
    """Loads path with `session` as its sidecar; (result, working, average)."""
    sidecar = path.parent / (path.name + ".vgview.json")
    sidecar.write_text(json.dumps(session))
    outdir = tmp_path / "out"
    outdir.mkdir(exist_ok=True)
    try:
        driver("run", path, outdir, *options)
    finally:
        sidecar.unlink()
    result = json.loads((outdir / "result.json").read_text())
    working = np.fromfile(outdir / "working.f64").reshape(result["shape"])
    average = np.fromfile(outdir / "average.f64").reshape(result["averageShape"])
    return result, working, average


def filt(cls, typ, freq, order, channel, delta=2.0):
    f = {"class": cls, "type": typ, "freq": freq, "order": order, "enabled": True, "channel": channel}
    if cls in (LINE, NOTCH):
        f["notchDelta"] = delta
    return f


def reference_sos(f, fs):
    design = sig.butter if f["type"] == "Butterworth" else (lambda n, wn, **kw: sig.cheby1(n, RP, wn, **kw))
    if f["class"] in (LINE, NOTCH):
        harmonics = (1, 2, 3) if f["class"] == LINE else (1,)
        d = f["notchDelta"]
        return np.vstack([design(f["order"] // 2, [k * f["freq"] - d / 2, k * f["freq"] + d / 2], btype="bandstop",
                                 fs=fs, output="sos") for k in harmonics])
    btype = "lowpass" if f["class"] == LOW else "highpass"
    return design(f["order"], f["freq"], btype=btype, fs=fs, output="sos")


def zero_phase(x, f, fs):
    """Odd reflection by the padding of the analysis filters, then the cascade
    forward and backward from rest."""
    n = len(x)
    ref = f["freq"] if f["class"] in (LOW, HIGH) else f["notchDelta"]
    p = max(6 * f["order"], math.ceil(6 * fs / max(0.01, ref)))
    p = max(1, min(p, n - 1))
    buf = np.concatenate([2 * x[0] - x[p:0:-1], x, 2 * x[-1] - x[-2:-p - 2:-1]])
    sos = reference_sos(f, fs)
    y = sig.sosfilt(sos, buf)[::-1]
    y = sig.sosfilt(sos, y)[::-1]
    return y[p:p + n]


FILTERS = [filt(c, t, fr, n, g) for g in ("Mag", "All") for t in ("Butterworth", "Chebyshev") for n in (2, 4, 8)
           for c, fr in ((LOW, 40.0), (HIGH, 1.0))]
FILTERS += [filt(NOTCH, "Butterworth", 50.0, 4, "Mag"), filt(LINE, "Chebyshev", 50.0, 4, "All")]


@pytest.mark.parametrize("kind", ["ours", "mne_single", "mne_double", "recorder"])
@pytest.mark.parametrize("f", FILTERS, ids=lambda f: f"{f['class']}-{f['type']}-{f['order']}-{f['channel']}")
def test_filtering_matches_a_numpy_rendering(files, kind, f, tmp_path):
    path = files[kind]
    raw = mne.io.read_raw_fif(path, preload=True)
    data = raw.get_data()
    result, working, _ = analyse(path, {"filters": [f]}, tmp_path)
    assert result["channels"] == raw.ch_names
    fs = raw.info["sfreq"]
    picks = group_picks(raw, f["channel"])
    for i, name in enumerate(raw.ch_names):
        if i in picks:
            expected = zero_phase(data[i], f, fs)
            scale = max(np.ptp(data[i]), 1e-300)
            np.testing.assert_allclose(working[i], expected, rtol=0, atol=1e-8 * scale, err_msg=name)
        else:
            np.testing.assert_allclose(working[i], data[i], rtol=1e-7 if kind == "mne_single" else 1e-12,
                                       atol=0, err_msg=name)


def group_picks(raw, group):
    """Rows a filter's channel group selects: "Mag" the MEG channels, "All" every
    channel but stimulus channels whose unit is not volt."""
    chs = raw.info["chs"]
    if group == "Mag":
        return [i for i, c in enumerate(chs) if c["kind"] == mne.io.constants.FIFF.FIFFV_MEG_CH]
    return [i for i, c in enumerate(chs)
            if c["kind"] != mne.io.constants.FIFF.FIFFV_STIM_CH or c["unit"] == mne.io.constants.FIFF.FIFF_UNIT_V]


def mne_filtered(raw, f, picks):
    """MNE-Python's zero-phase IIR filtering of the same design. A band-stop of
    order N is MNE's band-stop (l_freq > h_freq) of order N/2; the line filter's
    three harmonics are three such passes, as MNE takes one stop band per IIR filter."""
    band_stop = f["class"] in (LINE, NOTCH)
    iir = dict(order=f["order"] // 2 if band_stop else f["order"],
               ftype="butter" if f["type"] == "Butterworth" else "cheby1")
    if iir["ftype"] == "cheby1":
        iir["rp"] = RP
    out = raw.copy()
    if band_stop:
        d = f["notchDelta"]
        for k in (1, 2, 3) if f["class"] == LINE else (1,):
            out.filter(k * f["freq"] + d / 2, k * f["freq"] - d / 2, picks=picks, method="iir", iir_params=iir,
                       phase="zero")
    else:
        l_freq, h_freq = (None, f["freq"]) if f["class"] == LOW else (f["freq"], None)
        out.filter(l_freq, h_freq, picks=picks, method="iir", iir_params=iir, phase="zero")
    return out.get_data()


def settled_edge(sos, tol=1e-9):
    """Samples from each end beyond which the two paddings agree: at least three
    times MNE's ringing estimate, and no less than the impulse response takes to
    decay below tol of its peak. The start-up transients of the two paddings can be
    a thousand times the 1e-6 tolerance (a staircase channel's offset at the ends),
    and for narrow stop bands and low high-pass corners this decay is far longer
    than the estimate, whose threshold is 1 %."""
    impulse = np.zeros(100000)
    impulse[0] = 1.0
    h = np.abs(sig.sosfilt(sos, impulse))
    return max(3 * mne.filter.estimate_ringing_samples(sos), int(np.flatnonzero(h > tol * h.max()).max()) + 1)


# Orders 2 to 8 (band-stops: multiples of 4) of both designs, the groups taking turns.
# Corners and widths keep the settled part of the 20 s recording long enough: the
# steepest high-passes sit higher and the order-8 Chebyshev band-stops are 4 Hz wide.
MNE_FILTERS = [filt(c, t, fr, n, g, d) for c, t, fr, n, g, d in [
    (LOW, "Butterworth", 40.0, 2, "Mag", 2.0), (LOW, "Butterworth", 40.0, 4, "All", 2.0),
    (LOW, "Butterworth", 40.0, 8, "Mag", 2.0), (LOW, "Chebyshev", 40.0, 2, "All", 2.0),
    (LOW, "Chebyshev", 40.0, 4, "Mag", 2.0), (LOW, "Chebyshev", 40.0, 8, "All", 2.0),
    (HIGH, "Butterworth", 1.0, 2, "All", 2.0), (HIGH, "Butterworth", 1.0, 4, "Mag", 2.0),
    (HIGH, "Butterworth", 2.0, 8, "All", 2.0), (HIGH, "Chebyshev", 5.0, 2, "Mag", 2.0),
    (HIGH, "Chebyshev", 5.0, 4, "All", 2.0), (HIGH, "Chebyshev", 10.0, 8, "Mag", 2.0),
    (NOTCH, "Butterworth", 50.0, 4, "Mag", 2.0), (NOTCH, "Butterworth", 50.0, 8, "All", 2.0),
    (NOTCH, "Chebyshev", 50.0, 4, "All", 2.0), (NOTCH, "Chebyshev", 50.0, 8, "Mag", 4.0),
    (LINE, "Butterworth", 50.0, 4, "All", 2.0), (LINE, "Butterworth", 50.0, 8, "Mag", 2.0),
    (LINE, "Chebyshev", 50.0, 4, "Mag", 2.0), (LINE, "Chebyshev", 50.0, 8, "All", 4.0)]]


@pytest.mark.parametrize("kind", ["ours", "mne_double", "recorder"])
@pytest.mark.parametrize("f", MNE_FILTERS, ids=lambda f: f"{f['class']}-{f['type']}-{f['order']}-{f['channel']}")
def test_filtering_agrees_with_mne_away_from_the_ends(files, kind, f, tmp_path):
    path = files[kind]
    raw = mne.io.read_raw_fif(path, preload=True)
    _, working, _ = analyse(path, {"filters": [f]}, tmp_path)
    picks = group_picks(raw, f["channel"])
    filtered = mne_filtered(raw, f, picks)
    # MNE pads by limited reflection and starts in steady state: the two differ near
    # the ends until the start-up transient has decayed below the tolerance.
    edge = settled_edge(reference_sos(f, raw.info["sfreq"]))
    inner = slice(edge, working.shape[1] - edge)
    assert working.shape[1] - 2 * edge >= 1000, "too little left between the ends"
    data = raw.get_data()
    for i in picks:
        scale = np.ptp(data[i])
        np.testing.assert_allclose(working[i, inner], filtered[i, inner], rtol=0, atol=1e-6 * scale,
                                   err_msg=raw.ch_names[i])
    # The filter took effect: a check that compared unfiltered rows would pass too.
    assert any(np.ptp(working[i, inner] - data[i, inner]) > 1e-3 * np.ptp(data[i]) for i in picks)


@pytest.mark.parametrize("kind", ["ours", "mne_single", "mne_double", "recorder"])
def test_event_onsets_match_find_events(files, kind, tmp_path):
    path = files[kind]
    raw = mne.io.read_raw_fif(path, preload=True)
    trigger = TRIGGER.get(kind, "trig1")
    detectors = [{"type": "Trigger", "channel": trigger, "enabled": True}]
    result, _, _ = analyse(path, {"events": {"detectors": detectors}}, tmp_path)
    expected = mne.find_events(raw, stim_channel=trigger, consecutive=False, shortest_event=1)[:, 0] - raw.first_samp
    assert result["events"] == expected.tolist()
    assert len(expected) > 5


@pytest.mark.parametrize("kind", ["ours", "mne_double"])
@pytest.mark.parametrize("condition,mask", [(3, 0x6), (0, 0x4), (3, 0x1)])  # OR, BIT
def test_digital_onsets_match_masked_find_events(files, kind, condition, mask, tmp_path):
    path = files[kind]
    raw = mne.io.read_raw_fif(path, preload=True)
    detectors = [{"type": "Digital Input", "channel": "din1", "enabled": True, "digitalConfig": condition,
                  "digitalMask": mask}]
    result, _, _ = analyse(path, {"events": {"detectors": detectors}}, tmp_path)
    expected = mne.find_events(raw, stim_channel="din1", consecutive=False, shortest_event=1, mask=mask,
                               mask_type="and")[:, 0] - raw.first_samp
    assert result["events"] == expected.tolist()


def condition_channel(values, condition, mask):
    """The digital detector's condition (1 where it holds) of a channel's values."""
    words = np.trunc(values).astype(np.int64) & 0xFFFFFFFF & mask
    if condition == 1:  # NOT
        return (words == 0).astype(float)
    if condition == 2:  # AND
        return (words == mask).astype(float)
    return np.array([bin(int(w)).count("1") == 1 for w in words], dtype=float)  # XOR


@pytest.mark.parametrize("kind", ["ours", "mne_double"])
@pytest.mark.parametrize("condition,mask", [(1, 0x1), (2, 0x6), (4, 0x6), (4, 0x3)])  # NOT, AND, XOR
def test_digital_conditions_match_find_events_on_the_condition(files, kind, condition, mask, tmp_path):
    path = files[kind]
    raw = mne.io.read_raw_fif(path, preload=True)
    detectors = [{"type": "Digital Input", "channel": "din1", "enabled": True, "digitalConfig": condition,
                  "digitalMask": mask}]
    result, _, _ = analyse(path, {"events": {"detectors": detectors}}, tmp_path)
    held = condition_channel(raw.get_data(picks=["din1"])[0], condition, mask)
    cond = mne.io.RawArray(held[np.newaxis], mne.create_info(["cond"], raw.info["sfreq"], ["stim"]),
                           first_samp=raw.first_samp)
    expected = mne.find_events(cond, stim_channel="cond", consecutive=False, shortest_event=1)[:, 0] - raw.first_samp
    assert result["events"] == expected.tolist()
    assert len(expected) > 5


@pytest.mark.parametrize("low,high", [(0.5, 2.0), (-2.0, -1.5), (1.0, 1.0)])
def test_analog_windows_match_numpy_onsets(files, low, high, tmp_path):
    path = files["ours"]
    raw = mne.io.read_raw_fif(path, preload=True)
    detectors = [{"type": "Analog Input", "channel": "ain1", "enabled": True, "analogMin": low, "analogMax": high,
                  "minTimeMs": 0}]
    result, _, _ = analyse(path, {"events": {"detectors": detectors}}, tmp_path)
    v = raw.get_data(picks=["ain1"])[0]
    inside = (v >= np.float32(low)) & (v <= np.float32(high))
    expected = np.flatnonzero(inside[1:] & ~inside[:-1]) + 1
    assert result["events"] == expected.tolist()
    if low < high:
        assert len(expected) > 5


def test_files_without_the_channel_table_have_no_hfc_or_epoch_rows(files, tmp_path):
    result, _, average = analyse(files["mne_double"], {"hfc_mode": 1}, tmp_path)
    assert result["hfcMaxOrder"] == 0
    assert result["hfcMode"] == 0
    assert result["epochRows"] == []


@pytest.mark.parametrize("kind", ["ours", "recorder"])
@pytest.mark.parametrize("baseline,highpass", [(None, False), ((-80, -20), False), (None, True)],
                         ids=["plain", "baseline", "high-pass"])
def test_epoch_average_matches_mne_epochs(files, kind, baseline, highpass, tmp_path):
    path = files[kind]
    raw = mne.io.read_raw_fif(path, preload=True)
    fs, n = raw.info["sfreq"], int(raw.n_times)
    pre, post = round(-100 * fs / 1000), round(300 * fs / 1000)
    # Beside the pulses, events whose windows just fit or just miss at either end.
    edges = [-pre - 1, -pre, n - post, n - post + 1]
    detectors = [{"type": "Trigger", "channel": TRIGGER.get(kind, "trig1"), "enabled": True}]
    events_session = {"detectors": detectors, "manual_added": edges}
    session = {"events": events_session}
    hp = filt(HIGH, "Butterworth", 1.0, 4, "Mag")
    if highpass:
        session["filters"] = [hp]
    found = analyse(path, session, tmp_path)[0]["events"]
    assert set(edges) <= set(found)
    excluded = [found[3]]
    if highpass:
        # The two paddings differ near the ends: only epochs away from them compare.
        edge = settled_edge(reference_sos(hp, fs))
        excluded += [s for s in found if s + pre < edge or s + post > n - edge]
    epoch = {"pre_stim_ms": -100, "post_stim_ms": 300, "baseline_correction": baseline is not None,
             "baseline_min": baseline[0] if baseline else 0, "baseline_max": baseline[1] if baseline else 0,
             "excluded_epochs": excluded}
    result, _, average = analyse(path, {**session, "epoch": epoch}, tmp_path)
    assert result["epochRows"] and average.shape == (len(result["epochRows"]), post - pre)
    mne_baseline = None
    if baseline:
        b0, b1 = round(baseline[0] * fs / 1000), round(baseline[1] * fs / 1000)
        mne_baseline = ((b0 - 0.25) / fs, (b1 + 0.25) / fs)
    source = raw
    if highpass:
        source = raw.copy()
        source._data = mne_filtered(raw, hp, group_picks(raw, "Mag"))

    def mne_epochs(samples, data=source):
        events = np.array([[s + raw.first_samp, 0, 1] for s in samples])
        return mne.Epochs(data, events, tmin=pre / fs, tmax=(post - 1) / fs, baseline=mne_baseline,
                          picks=result["epochRows"], proj=False, reject=None, flat=None, detrend=None, preload=True)

    # The events the backend skips are the ones MNE-Python drops for want of data.
    everything = mne_epochs(result["events"])
    assert result["epochCount"] == len(everything)
    dropped = [s for s, log in zip(result["events"], everything.drop_log) if log]
    assert dropped == [s for s in result["events"] if s + pre < 0 or s + post > n]
    assert -pre - 1 in dropped and n - post + 1 in dropped
    assert -pre not in dropped and n - post not in dropped

    kept = [s for s in result["events"] if s not in excluded and s not in dropped]
    assert len(kept) >= 5
    reference = mne_epochs(kept).average(picks=result["epochRows"]).data
    if highpass:
        rows = [raw.ch_names.index(c) for c in result["epochRows"]]
        tolerance = 1e-6 * np.ptp(raw.get_data()[rows])
        np.testing.assert_allclose(average, reference, rtol=0, atol=tolerance)
        unfiltered = mne_epochs(kept, raw).average(picks=result["epochRows"]).data
        assert np.abs(average - unfiltered).max() > 100 * tolerance, "the high-pass took no effect"
    else:
        np.testing.assert_allclose(average, reference, rtol=0, atol=1e-12 * np.abs(reference).max())


@pytest.mark.parametrize("kind", ["ours", "recorder"])
@pytest.mark.parametrize("order", [1, 2])
def test_hfc_matches_mne_projection(files, kind, order, tmp_path):
    path = files[kind]
    raw = mne.io.read_raw_fif(path, preload=True)
    result, working, _ = analyse(path, {"hfc_mode": order}, tmp_path)
    assert result["hfcMode"] == order
    usable = result["epochRows"]
    proj = mne.preprocessing.compute_proj_hfc(raw.info, order=order, picks=usable)
    projected = raw.copy().add_proj(proj).apply_proj().get_data()
    rows = [raw.ch_names.index(n) for n in usable]
    scale = np.abs(projected[rows]).max()
    np.testing.assert_allclose(working[rows], projected[rows], rtol=0, atol=1e-9 * scale)
    others = [i for i in range(len(raw.ch_names)) if i not in rows]
    np.testing.assert_array_equal(working[others], raw.get_data()[others])
    before = np.abs(raw.get_data()[rows]).max()
    print(f"order {order}: background field residual {np.abs(working[rows]).max() / before:.3e} of the input")


@pytest.mark.parametrize("kind", ["ours", "mne_double"])
def test_filtered_copy_reads_back_in_mne_with_its_filters_and_bads(files, kind, tmp_path):
    path = files[kind]
    filters = [filt(HIGH, "Butterworth", 1.0, 4, "Mag"), filt(HIGH, "Butterworth", 3.0, 2, "All"),
               filt(HIGH, "Butterworth", 5.0, 2, "Trig"), filt(LOW, "Butterworth", 40.0, 4, "All")]
    session = {"filters": filters, "bad_sensors": [2] if kind == "ours" else []}
    result, working, _ = analyse(path, session, tmp_path, "--save-filtered")
    copy = Path(result["filtered"])
    assert copy.parent == path.parent and copy.name == path.name.replace("_raw.fif", "_filt.fif")
    try:
        raw = mne.io.read_raw_fif(copy, preload=True)
        assert raw.ch_names == result["channels"]
        data = raw.get_data()
        scale = np.abs(working).max(axis=1, keepdims=True) + 1e-300
        # Written in single precision, like the recording.
        np.testing.assert_array_less(np.abs(data - working) / scale, 1e-6)
        assert raw.info["highpass"] == pytest.approx(3.0)
        assert raw.info["lowpass"] == pytest.approx(40.0)
        assert raw.info["bads"] == (["s2_bz", "s2_by"] if kind == "ours" else [])
    finally:
        copy.unlink(missing_ok=True)


@pytest.mark.parametrize("kind", ["ours", "mne_single"])
def test_announced_spectrum_is_the_mean_of_numpys_windowed_spectra(files, kind, tmp_path):
    path = files[kind]
    result, working, _ = analyse(path, {"filters": [filt(LOW, "Butterworth", 40.0, 4, "All")]}, tmp_path,
                                 "--spectrum")
    n = result["spectrumWindowSize"]
    assert n == 1024
    x = working[result["channels"].index(result["spectrumChannel"])]
    w = scipy.signal.windows.hann(n, sym=True)
    frames = len(x) // n
    spectra = []
    for f in range(frames):
        a = np.abs(np.fft.rfft(w * x[f * n:(f + 1) * n]))[1:] / w.sum()
        a[:-1] *= 2  # one-sided; the Nyquist bin is not doubled
        spectra.append(a)
    reference = np.mean(spectra, axis=0)
    ours = np.fromfile(tmp_path / "out" / "spectrum.f64")
    assert ours.shape == reference.shape
    assert np.max(np.abs(ours - reference)) <= 1e-10 * np.max(reference)
