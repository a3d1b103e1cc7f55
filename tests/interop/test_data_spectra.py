"""The spectrum engine OrFFT against numpy: for each window (first checked
against scipy.signal.windows' symmetric forms) and N = 256 ... 2^20, the
averaged spectra over the same frames, moving (K = 3, fed as the live path
feeds) and cumulative (fed as the analysis feeds), agree with
2 |rfft(w x)[k]| / S1 (the Nyquist bin not doubled)."""
import json

import numpy as np
import pytest
import scipy.signal.windows as win

from data_tool import driver, read_f64, write_f64

WINDOWS = [(0, win.hann), (1, win.hamming), (2, win.blackman), (3, win.blackmanharris), (4, win.flattop),
           (5, win.boxcar)]
SIZES = [256, 1024, 65536, 1 << 20]


def reference(x, n, w, frames, k=None):
    s1 = w.sum()
    spectra = []
    for f in range(frames):
        a = np.abs(np.fft.rfft(w * x[f * n:(f + 1) * n]))[1:] / s1
        a[:-1] *= 2
        spectra.append(a)
    spectra = spectra if k is None else spectra[-k:]
    return np.mean(spectra, axis=0)


@pytest.fixture(scope="module")
def samples():
    rng = np.random.default_rng(5)
    n = 4 * SIZES[-1] + 17  # four frames of the largest size and a partial one
    t = np.arange(n) / 1000.0
    return rng.standard_normal(n) + 3 * np.sin(2 * np.pi * 50 * t) + 1.5


@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize("window_type,window", WINDOWS, ids=[w[1].__name__ for w in WINDOWS])
def test_spectra_match_numpy(tmp_path, samples, n, window_type, window):
    w = window(n, sym=True)
    frames = 4
    x = samples[:frames * n + 17]
    data = write_f64(tmp_path / "x.f64", x)
    for cumulative, k in ((False, 3), (True, None)):
        out = tmp_path / f"spectrum{int(cumulative)}.json"
        driver("spectrum", n, window_type, 3, int(cumulative), 1000.0, data, out)
        meta = json.loads(out.read_text())
        ours = read_f64(str(out) + ".f64")
        assert meta["ok"] and meta["windowSize"] == n
        assert meta["windowSum"] == pytest.approx(w.sum(), rel=1e-12)
        assert meta["windowSquareSum"] == pytest.approx((w * w).sum(), rel=1e-12)
        ref = reference(x, n, w, frames, k)
        assert ours.shape == ref.shape
        assert np.max(np.abs(ours - ref)) <= 1e-10 * np.max(ref), f"cumulative={cumulative}"
