"""MNE-Python's read_raw_fif(preload=True) of one file, twice in this fresh
process: the first load of a large file here (what an operator meets when the
window opens) and one right after it. A small file is read first, untimed, so
that imports and first-call costs of the code are not in the first figure;
the first large load still meets fresh memory. Prints one JSON object: both
times in seconds and the process's peak memory in KiB.

Usage: fiff_load_reference.py FILE SMALL_FILE
"""
import json
import resource
import sys
import time

import mne


def timed_load(path):
    t0 = time.perf_counter()
    raw = mne.io.read_raw_fif(path, preload=True)
    seconds = time.perf_counter() - t0
    del raw
    return seconds


def main():
    mne.set_log_level("ERROR")
    mne.io.read_raw_fif(sys.argv[2], preload=True)
    first = timed_load(sys.argv[1])
    second = timed_load(sys.argv[1])
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"first": first, "second": second, "peak_kb": peak}))


if __name__ == "__main__":
    main()
