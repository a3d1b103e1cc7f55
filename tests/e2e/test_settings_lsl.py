"""The LSL page of the settings window with the real liblsl: a click streams the live
channels under the system's name to an LSL inlet on this machine, a second click
ends the stream."""
import importlib.util
import json
import os
import time
from pathlib import Path

import pytest

from conftest import settings_file
from test_settings import GEAR, LSL_BUTTON, Settings
from test_shell import Shell, connect, sim_config


def _liblsl():
    spec = importlib.util.find_spec("mne_lsl")
    if spec is None:
        pytest.skip("no mne_lsl", allow_module_level=True)
    found = sorted((Path(spec.submodule_search_locations[0]) / "lsl" / "lib").glob("liblsl.so*"))
    if not found:
        pytest.skip("mne_lsl bundles no liblsl", allow_module_level=True)
    return str(found[0])


LIBLSL = _liblsl()


@pytest.fixture
def lsl_config(tmp_path):
    # Resolution stays on this machine, so no multicast route is needed.
    path = tmp_path / "lsl.cfg"
    path.write_text("[ports]\nIPv6 = disable\n[multicast]\nResolveScope = machine\n"
                    "[lab]\nKnownPeers = {127.0.0.1}\n")
    os.environ["LSLAPICFG"] = str(path)
    os.environ["MNE_LSL_LIB"] = LIBLSL
    yield path


def named(streams, name):
    return [s for s in streams if s.name == name]


def test_lsl_stream_reaches_an_inlet(run_app, tmp_path, lsl_config):
    from mne_lsl.lsl import StreamInlet, resolve_streams

    path = settings_file(tmp_path)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"last_version": "0.12.18",
                                "data_vis": {"recording": {"disk_space_monitor_on_start_enable": False}}}))
    app = run_app(env={"VANTREL_SIM_CONFIG": sim_config(tmp_path), "VANTREL_LIBLSL": LIBLSL,
                       "LSLAPICFG": str(lsl_config)})
    shell = Shell(app, "settings-lsl")
    connect(shell)
    shell.wait_log("Selected active helmet slot", timeout=60)
    time.sleep(2)
    shell.click(GEAR)
    settings = Settings(shell)
    settings.page("LSL")
    settings.click(LSL_BUTTON)
    shell.wait_log("LSL Enabled")

    found = []
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and not found:
        found = named(resolve_streams(timeout=2), "VantrelSim")
    assert found, "no stream named after the system"
    inlet = StreamInlet(found[0])
    inlet.open_stream(timeout=10)
    samples, stamps = inlet.pull_chunk(timeout=5, max_samples=100)
    assert len(stamps) > 0
    inlet.close_stream()
    del inlet

    settings.click(LSL_BUTTON)
    shell.wait_log("LSL Disabled")
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and named(resolve_streams(timeout=2), "VantrelSim"):
        time.sleep(0.5)
    assert not named(resolve_streams(timeout=2), "VantrelSim")
    assert shell.app.terminate() == 0
