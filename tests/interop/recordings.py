"""Runs the recording driver once per test session and loads its manifest."""
import json

import numpy as np
import pytest

from fiff_tool import run_tool

CHANNELS = ["s1_bz", "s1_by", "chassis1_sensor2_bz_long", "trig1", "di", "hpi_current"]
TYPES = ["mag", "mag", "mag", "stim", "stim", "misc"]
UNITS = [112, 112, 112, 107, -1, 4]


@pytest.fixture(scope="session")
def recordings(tmp_path_factory):
    out = tmp_path_factory.mktemp("recordings")
    run_tool(out, name="record_driver")
    manifest = json.loads((out / "manifest.json").read_text())
    for e in manifest:
        e["tapped_data"] = np.fromfile(e["tapped"], dtype="<f8").reshape(len(CHANNELS), e["nsamp_tapped"])
    return out, {e["name"]: e for e in manifest}
