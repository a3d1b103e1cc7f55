"""Helpers for the live data path's interop tests: running data_driver and
exchanging raw float64 files and JSON with it."""
import json

import numpy as np

from fiff_tool import run_tool


def driver(*args):
    return run_tool(*args, name="data_driver")


def write_f64(path, x):
    np.asarray(x, dtype=np.float64).tofile(path)
    return path


def read_f64(path):
    return np.fromfile(path, dtype=np.float64)


def spec_file(tmp_path, fs, records):
    path = tmp_path / "spec.json"
    path.write_text(json.dumps({"fs": fs, "records": records}))
    return path
