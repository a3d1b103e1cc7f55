"""IIR filters of the live data path against scipy.signal: the designs'
frequency responses against butter / cheby1, and filtering (per stream and in
the live path's vector lanes) against sosfilt with the same designed filter."""
import json
import math

import numpy as np
import pytest
import scipy.signal as sig

from data_tool import driver, read_f64, spec_file, write_f64

LOW, HIGH, LINE, NOTCH = 0, 1, 2, 3
BW, CHE = 0, 1
RP = 10 * math.log10(1 + 0.5**2)  # the ripple of epsilon = 0.5


def our_sections(tmp_path, fs, record):
    out = tmp_path / "design.json"
    driver("design", spec_file(tmp_path, fs, [record]), out)
    return json.loads(out.read_text())


def to_sos(sections):
    """Our designs as SOS: biquads as designed, each fourth-order band-stop
    section split with tf2sos, the output gain folded into the first section."""
    rows = []
    for s in sections:
        first = len(rows)
        if s["kind"] in ("lowpass", "highpass"):
            b1 = 2.0 if s["kind"] == "lowpass" else -2.0
            for g, d1, d2 in zip(s["gain"], s["den1"], s["den2"]):
                rows.append([g, g * b1, g, 1.0, -d1, -d2])
        elif s["kind"] == "bandstop":
            a, b = s["numA"], s["numB"]
            for g, d1, d2, d3, d4 in zip(s["gain"], s["den1"], s["den2"], s["den3"], s["den4"]):
                rows.extend(sig.tf2sos(g * np.array([1, -a, b, -a, 1]), [1, -d1, -d2, -d3, -d4]).tolist())
        if len(rows) > first:
            rows[first][:3] = [v * s["outputGain"] for v in rows[first][:3]]
    return np.array(rows)


def reference_sos(record, fs):
    btype = {LOW: "lowpass", HIGH: "highpass"}.get(record["class"], "bandstop")
    design = sig.butter if record["type"] == BW else (lambda n, wn, **kw: sig.cheby1(n, RP, wn, **kw))
    if btype == "bandstop":
        f, d = record["freq"], record["delta"]
        harmonics = (1, 2, 3) if record["class"] == LINE else (1,)
        return np.vstack([design(record["order"] // 2, [k * f - d / 2, k * f + d / 2], btype="bandstop", fs=fs,
                                 output="sos") for k in harmonics])
    return design(record["order"], record["freq"], btype=btype, fs=fs, output="sos")


def rec(cls, typ, freq, order, delta=-1.0):
    return {"class": cls, "type": typ, "freq": freq, "order": order, "delta": delta}


# Every order the filter row offers: 2, 4, 6, 8 for low/high pass and 4, 8, 12 for the band-stops.
DESIGNS = [(rec(c, t, f, n), fs) for fs in (1000.0, 5000.0) for t in (BW, CHE) for n in (2, 4, 6, 8)
           for c, f in ((LOW, 40.0), (HIGH, 1.0))]
DESIGNS += [(rec(NOTCH, t, 50.0, n, 2.0), 1000.0) for t in (BW, CHE) for n in (4, 8, 12)]
DESIGNS += [(rec(LINE, t, 50.0, n, 3.0), 1000.0) for t in (BW, CHE) for n in (4, 8, 12)]


def our_response(sections, freqs, fs):
    """Complex response of our cascade, each section's own transfer function
    evaluated directly (no root finding)."""
    zi = np.exp(-2j * np.pi * freqs / fs)
    h = np.ones_like(zi)
    for s in sections:
        if s["kind"] in ("lowpass", "highpass"):
            b1 = 2.0 if s["kind"] == "lowpass" else -2.0
            for g, d1, d2 in zip(s["gain"], s["den1"], s["den2"]):
                h *= g * (1 + b1 * zi + zi**2) / (1 - d1 * zi - d2 * zi**2)
        elif s["kind"] == "bandstop":
            a, b = s["numA"], s["numB"]
            for g, d1, d2, d3, d4 in zip(s["gain"], s["den1"], s["den2"], s["den3"], s["den4"]):
                h *= (g * (1 - a * zi + b * zi**2 - a * zi**3 + zi**4)
                      / (1 - d1 * zi - d2 * zi**2 - d3 * zi**3 - d4 * zi**4))
        h *= s["outputGain"]
    return h


@pytest.mark.parametrize("record,fs", DESIGNS, ids=lambda v: str(v))
def test_design_matches_scipy(tmp_path, record, fs):
    ref = reference_sos(record, fs)
    freqs = np.linspace(0, fs / 2, 2002)[1:-1]
    h_ours = our_response(our_sections(tmp_path, fs, record), freqs, fs)
    _, h_ref = sig.sosfreqz(ref, worN=freqs, fs=fs)
    assert np.max(np.abs(h_ours - h_ref)) <= 1e-9 * np.max(np.abs(h_ref))


def test_data(n=20000, fs=1000.0, seed=3):
    rng = np.random.default_rng(seed)
    t = np.arange(n) / fs
    return (rng.standard_normal(n) + 2 * np.sin(2 * np.pi * 50 * t) + np.sin(2 * np.pi * 100 * t)
            + 0.5 * np.sin(2 * np.pi * 150 * t) + 3.0)


test_data.__test__ = False

FILTERING = [(rec(LINE, BW, 50.0, 8, 3.0), 1000.0, 1e-9), (rec(NOTCH, BW, 50.0, 12, 2.0), 1000.0, 1e-9),
             (rec(LINE, CHE, 50.0, 8, 3.0), 1000.0, 1e-9)]
FILTERING += [(rec(LOW, t, 40.0, n), 1000.0, 1e-9) for t in (BW, CHE) for n in (2, 4, 6, 8)]
FILTERING += [(rec(HIGH, t, f, n), 1000.0, 1e-9) for t in (BW, CHE) for n in (2, 4, 6, 8) for f in (0.5, 1.0)]
FILTERING += [(rec(c, t, f, 8), 5000.0, 1e-9) for t in (BW, CHE) for c, f in ((LOW, 40.0), (HIGH, 1.0))]
# The fourth-order direct form loses precision on narrow bands at high rates.
FILTERING += [(rec(LINE, BW, 50.0, 8, 3.0), 5000.0, 1e-7)]


@pytest.mark.parametrize("record,fs,tol", FILTERING, ids=lambda v: str(v))
def test_filtering_matches_sosfilt(tmp_path, record, fs, tol):
    x = test_data(fs=fs)
    out = tmp_path / "out.f64"
    driver("filter", spec_file(tmp_path, fs, [record]), write_f64(tmp_path / "in.f64", x), out)
    own, lanes = read_f64(out).reshape(2, -1)
    ref = sig.sosfilt(to_sos(our_sections(tmp_path, fs, record)), x)
    scale = np.max(np.abs(ref))
    assert np.max(np.abs(own - ref)) <= tol * scale
    assert np.array_equal(own, lanes)  # the lanes of the live path give the same numbers


def test_chain_of_three_matches_sosfilt(tmp_path):
    fs = 1000.0
    records = [rec(LINE, BW, 50.0, 8, 3.0), rec(HIGH, BW, 0.5, 2), rec(LOW, CHE, 40.0, 8)]
    x = test_data(fs=fs)
    out = tmp_path / "out.f64"
    driver("filter", spec_file(tmp_path, fs, records), write_f64(tmp_path / "in.f64", x), out)
    own, lanes = read_f64(out).reshape(2, -1)
    sos = np.vstack([to_sos(our_sections(tmp_path, fs, r)) for r in records])
    ref = sig.sosfilt(sos, x)
    assert np.max(np.abs(own - ref)) <= 1e-9 * np.max(np.abs(ref))
    assert np.array_equal(own, lanes)


def test_nan_samples_are_skipped(tmp_path):
    fs = 1000.0
    record = rec(LINE, BW, 50.0, 8, 3.0)
    x = test_data(fs=fs)
    nan_at = np.array([0, 7, 8, 9, 1234, 5000, 19999])
    x[nan_at] = np.nan
    out = tmp_path / "out.f64"
    driver("filter", spec_file(tmp_path, fs, [record]), write_f64(tmp_path / "in.f64", x), out)
    own, lanes = read_f64(out).reshape(2, -1)
    valid = ~np.isnan(x)
    ref = sig.sosfilt(to_sos(our_sections(tmp_path, fs, record)), x[valid])
    assert np.all(np.isnan(own[~valid])) and np.all(np.isnan(lanes[~valid]))
    assert np.max(np.abs(own[valid] - ref)) <= 1e-9 * np.max(np.abs(ref))
    assert np.array_equal(own[valid], lanes[valid])
