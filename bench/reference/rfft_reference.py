"""numpy's rfft plus the one-sided amplitude on frames of the given lengths:
prints one JSON object, frame length -> microseconds per frame.

Usage: rfft_reference.py N [N ...]
"""
import json
import sys
import time

import numpy as np


def main():
    out = {}
    rng = np.random.default_rng(1)
    for n in map(int, sys.argv[1:]):
        x = rng.standard_normal(n)
        w = np.hanning(n)
        s1 = w.sum()
        frames = max(3, (1 << 22) // n)
        best = float("inf")
        for _ in range(3):
            t0 = time.perf_counter()
            for _ in range(frames):
                a = 2.0 * np.abs(np.fft.rfft(w * x)[1:]) / s1
                a[-1] *= 0.5
            best = min(best, (time.perf_counter() - t0) / frames)
        out[str(n)] = best * 1e6
    print(json.dumps(out))


if __name__ == "__main__":
    main()
