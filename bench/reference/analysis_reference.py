"""MNE-Python side of bench_analysis: the same file loaded, its spectra, one
re-filtering and an HFC projection, best of three each; prints one JSON object."""
import json
import resource
import sys
import time

import mne

mne.set_log_level("ERROR")
path, n_fft = sys.argv[1], int(sys.argv[2])


def best_of(fn, runs=3):
    best = float("inf")
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


out = {}
out["load_s"] = best_of(lambda: mne.io.read_raw_fif(path, preload=True))
out["load_peak_kb"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
raw = mne.io.read_raw_fif(path, preload=True)
out["psd_s"] = best_of(lambda: raw.compute_psd(method="welch", n_fft=n_fft, n_per_seg=n_fft, n_overlap=0,
                                               window="hann", picks="all"))
iir = dict(order=4, ftype="butter")
out["filter_s"] = best_of(lambda: raw.copy().filter(None, 40.0, picks="mag", method="iir", iir_params=iir,
                                                    phase="zero"), runs=1)
try:
    proj = mne.preprocessing.compute_proj_hfc(raw.info, order=1, picks="mag")
    out["hfc_s"] = best_of(lambda: raw.copy().add_proj(proj).apply_proj(), runs=1)
except Exception as e:  # geometry MNE cannot use: reported, not fatal
    out["hfc_error"] = str(e)
print(json.dumps(out))
