"""The spectrum item's display scalings against scipy's periodogram and numpy,
its median line against numpy, and the topographic map's triangulation
against scipy's Delaunay triangulation (graph_driver runs the real items)."""
import json

import numpy as np
import pytest
import scipy.signal
import scipy.signal.windows as win
from scipy.spatial import Delaunay

from fiff_tool import run_tool

FS = 1000.0
WIDTH = 1000.0
WINDOWS = [(0, win.hann), (1, win.hamming), (2, win.blackman), (3, win.blackmanharris), (4, win.flattop),
           (5, win.boxcar)]


def graph_driver(tmp_path, command, spec):
    inp, out = tmp_path / "spec.json", tmp_path / "out.json"
    inp.write_text(json.dumps(spec))
    run_tool(command, inp, out, name="graph_driver")
    return json.loads(out.read_text())


def frames(n, k, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(n * k) / FS
    return (1e-13 * rng.standard_normal(n * k) + 3e-13 * np.sin(2 * np.pi * 50 * t)
            + 2e-13 * np.sin(2 * np.pi * (FS / n) * 100.4 * t))


def amplitude(x, w):
    """2 |rfft(w x)| / S1 for bins 1 ... N/2 - 1."""
    return 2 * np.abs(np.fft.rfft(w * x))[1:-1] / w.sum()


def display(a, spectrum, rms, bandwidth):
    y = a * 0.70710677 if rms else a.copy()
    if spectrum in (1, 3):
        y = y * y
    if spectrum == 0:
        y = y / np.sqrt(bandwidth)
    elif spectrum == 1:
        y = y / bandwidth
    return y


def column(f, first_bin):
    return WIDTH * (f - first_bin) / (FS / 2 - first_bin)


@pytest.mark.parametrize("n", [1024, 4096])
@pytest.mark.parametrize("k", [1, 10])
@pytest.mark.parametrize("window_type,window", WINDOWS, ids=[w[1].__name__ for w in WINDOWS])
def test_display_scalings(tmp_path, n, k, window_type, window):
    w = window(n, sym=True)
    x = frames(n, k, seed=n + k + window_type)
    freqs = np.arange(1, n // 2) * FS / n
    first_bin = FS / n
    bins = np.arange(1, n // 2 - 2)  # point index 1 ... N/2 - 3, each with two neighbours below Nyquist
    mids = bins[:-1]
    cols = [column(f, first_bin) for f in freqs[bins]]
    cols += [column((freqs[i] + freqs[i + 1]) / 2, first_bin) for i in mids]
    got = graph_driver(tmp_path, "scaling", {"fs": FS, "n": n, "window": window_type, "x": x.tolist(),
                                             "columns": cols})

    bandwidth = FS * (w * w).sum() / w.sum() ** 2
    assert got["density"] == pytest.approx(bandwidth, rel=1e-12)
    assert got["firstBin"] == pytest.approx(first_bin, rel=1e-7)

    a = np.mean([amplitude(x[f * n:(f + 1) * n], w) for f in range(k)], axis=0)
    line = np.array(got["line"])
    assert line.shape == (n // 2, 2)
    np.testing.assert_allclose(line[:-1, 1], a, rtol=1e-5, atol=1e-7 * a.max())

    if k == 1:  # the periodogram itself, RMS on
        _, pxx = scipy.signal.periodogram(x, FS, window=w, scaling="density", detrend=False)
        _, pss = scipy.signal.periodogram(x, FS, window=w, scaling="spectrum", detrend=False)
        np.testing.assert_allclose(display(a, 1, True, bandwidth), pxx[1:-1], rtol=1e-5)
        np.testing.assert_allclose(display(a, 3, True, bandwidth), pss[1:-1], rtol=1e-5)
        np.testing.assert_allclose(display(a, 0, True, bandwidth), np.sqrt(pxx[1:-1]), rtol=1e-5)
        np.testing.assert_allclose(display(a, 2, True, bandwidth), np.sqrt(pss[1:-1]), rtol=1e-5)

    for key, amps in got["hover"].items():
        spectrum, rms, vlog = map(int, key.split("_"))
        amps = np.array(amps)
        y = display(a, spectrum, rms, bandwidth)
        at_bins = amps[:len(bins)]
        at_mids = amps[len(bins):]
        # The pointer's column goes through float pixel arithmetic: its place
        # between two points is known to about 1e-3 of their spacing, so the
        # answer may move by that share of the step to the neighbours.
        step = np.maximum(np.abs(y[bins] - y[bins - 1]), np.abs(y[bins + 1] - y[bins]))
        assert np.all(np.abs(at_bins - y[bins]) <= 1e-5 * y[bins] + 1e-3 * step), key
        between = np.sqrt(y[mids] * y[mids + 1]) if vlog else (y[mids] + y[mids + 1]) / 2
        step = np.abs(y[mids + 1] - y[mids])
        assert np.all(np.abs(at_mids - between) <= 1e-5 * between + 1e-3 * step), key


@pytest.mark.parametrize("count", [7, 6])
def test_median_line(tmp_path, count):
    rng = np.random.default_rng(count)
    n = 64
    got = graph_driver(tmp_path, "median", {"fs": FS, "n": n,
                                            "frames": [rng.standard_normal(n).tolist() for _ in range(count)]})
    lines = np.array([[p[1] for p in line] for line in got["lines"]], dtype=np.float32)
    median = np.array([p[1] for p in got["median"]], dtype=np.float32)
    assert lines.shape == (count, n // 2)
    expected = np.median(lines, axis=0) if count % 2 else np.sort(lines, axis=0)[count // 2]
    np.testing.assert_array_equal(median, expected)


ENCLOSING = np.array([[-1000.0, -1000.0], [3000.0, -1000.0], [-1000.0, 3000.0]])


def expected_triangles(points):
    """scipy's Delaunay triangles less those whose circumcircle strictly holds an enclosing point."""
    out = set()
    for tri in Delaunay(points).simplices:
        a, b, c = points[tri]
        d = 2 * (a[0] * (b[1] - c[1]) + b[0] * (c[1] - a[1]) + c[0] * (a[1] - b[1]))
        ux = ((a @ a) * (b[1] - c[1]) + (b @ b) * (c[1] - a[1]) + (c @ c) * (a[1] - b[1])) / d
        uy = ((a @ a) * (c[0] - b[0]) + (b @ b) * (a[0] - c[0]) + (c @ c) * (b[0] - a[0])) / d
        r2 = (a[0] - ux) ** 2 + (a[1] - uy) ** 2
        if np.any(((ENCLOSING - [ux, uy]) ** 2).sum(axis=1) < r2):
            continue
        out.add(tuple(sorted(int(i) for i in tri)))
    return out


@pytest.mark.parametrize("layout", ["H64", 20, 64, 200])
def test_triangulation_matches_scipy(tmp_path, layout):
    if layout == "H64":
        got = graph_driver(tmp_path, "delaunay", {"helmet": "H64"})
    else:
        rng = np.random.default_rng(layout)
        r = 43 * np.sqrt(rng.uniform(size=layout))
        phi = rng.uniform(0, 2 * np.pi, size=layout)
        pts = np.column_stack([50 + r * np.cos(phi), 52 + r * np.sin(phi)])
        got = graph_driver(tmp_path, "delaunay", {"points": pts.tolist()})
    points = np.array(got["points"], dtype=np.float64)
    ours = {tuple(sorted(t)) for t in got["triangles"]}
    assert len(ours) == len(got["triangles"])
    assert ours == expected_triangles(points)
