"""Helpers for the FIFF interop tests: locating and running the C++ test tool."""
import json
import os
import subprocess
from pathlib import Path

import numpy as np


def tool_path(name="fiff_interop_tool"):
    explicit = os.environ.get("VANTREL_FIFF_TOOL_DIR")
    build = os.environ.get("VANTREL_BUILD_DIR", "")
    for folder in ([explicit] if explicit else []) + [os.path.join(build, "tests", "interop")]:
        candidate = Path(folder) / name
        if candidate.exists():
            return str(candidate)
    raise RuntimeError(f"{name} not built (set VANTREL_BUILD_DIR)")


def run_tool(*args, name="fiff_interop_tool"):
    res = subprocess.run([tool_path(name), *map(str, args)], capture_output=True, text=True, timeout=600)
    if res.returncode != 0:
        raise AssertionError(f"{name} {args} failed: {res.stderr}")
    return res.stdout


def dump(path, tmp_path):
    """What FiffReader sees: (meta dict, data array nchan x nsamp)."""
    js, bin_ = tmp_path / "dump.json", tmp_path / "dump.bin"
    run_tool("dump", path, js, bin_)
    meta = json.loads(js.read_text())
    data = np.fromfile(bin_, dtype="<f8").reshape(meta["nchan"], meta["nsamp"])
    return meta, data
