"""scipy.signal.sosfilt on the same samples and with filters of the same designs
as bench_filters: prints one JSON object, case name -> ns per sample.

Usage: sosfilt_reference.py DATA_FILE (raw float64) CASES_JSON
CASES_JSON: [{"name", "fs", "stages": [{"kind", "type", "order", "freq", "lower", "upper"}]}]
"""
import json
import math
import sys
import time

import numpy as np
import scipy.signal as sig

RP = 10 * math.log10(1 + 0.5**2)


def design(stage, fs):
    kind = stage["kind"]
    if kind == "bandstop":
        n, wn = stage["order"] // 2, [stage["lower"], stage["upper"]]
    else:
        n, wn = stage["order"], stage["freq"]
    if stage["type"] == "butter":
        return sig.butter(n, wn, btype=kind, fs=fs, output="sos")
    return sig.cheby1(n, RP, wn, btype=kind, fs=fs, output="sos")


def main():
    data = np.fromfile(sys.argv[1], dtype=np.float64)
    cases = json.loads(sys.argv[2])
    out = {}
    for case in cases:
        sos = np.vstack([design(s, case["fs"]) for s in case["stages"]])
        sig.sosfilt(sos, data[:1000])  # warm up
        best = math.inf
        for _ in range(3):
            t0 = time.thread_time()
            sig.sosfilt(sos, data)
            best = min(best, time.thread_time() - t0)
        out[case["name"]] = best / len(data) * 1e9
    print(json.dumps(out))


if __name__ == "__main__":
    main()
