"""The LSL page of the settings window with the real liblsl, which the application
finds by itself beside its executable (no VANTREL_LIBLSL): a click streams the live
channels under the system's name to an LSL inlet on this machine, a second click
ends the stream. Then, on the same run, the System page's diagnostics and the About
page's documents, with stub programs under a temporary install prefix."""
import importlib.util
import json
import os
import shutil
import time
from pathlib import Path

import pytest

from conftest import settings_file
from test_settings import GEAR, LSL_BUTTON, STEP_FACE, Settings
from test_shell import Shell, connect, rgb, sim_config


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


GENERATE = (292, 272)
ABOUT_MANUAL = (286, 233)
ABOUT_NOTES = (286, 316)
ABOUT_LICENSES = (309, 672)


def install_prefix(root):
    """The product's documents, and stub viewers and a diagnostics script that each
    write their argument vector, one a line, to <name>.args."""
    doc = root / "usr/share/vantrel/doc"
    doc.mkdir(parents=True)
    (doc / "Vantrel_User_Manual_revB.pdf").write_text("B")
    (doc / "Vantrel_User_Manual_revA.pdf").write_text("A")
    (doc / "RELEASE_NOTES.txt").write_text("Notes\n")
    (root / "usr/share/vantrel/licenses").mkdir()
    bin_dir = root / "usr/bin"
    bin_dir.mkdir(parents=True)
    for name, tail in (("atril", ""), ("mousepad", ""), ("thunar", ""),
                       # Slow, so the window is seen working meanwhile; no output file.
                       ("vantrel_collect_gui_diagnostics.sh", "sleep 4; exit 1")):
        script = bin_dir / name
        out = f"{root}/{name}.args"
        # Renamed into place, so the file is seen whole or not at all.
        script.write_text(f"#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '{out}.part'"
                          f" && mv '{out}.part' '{out}'\n{tail}\n")
        script.chmod(0o755)
    return root


def wait_file(path, timeout=20):
    deadline = time.monotonic() + timeout
    # Renamed into place whole: there, it is complete.
    while time.monotonic() < deadline and not path.exists():
        time.sleep(0.2)
    return path.read_text() if path.exists() else None


def named(streams, name):
    return [s for s in streams if s.name == name]


def test_lsl_stream_reaches_an_inlet(run_app, tmp_path, lsl_config):
    from mne_lsl.lsl import StreamInlet, resolve_streams

    path = settings_file(tmp_path)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"last_version": "0.12.18",
                                "data_vis": {"recording": {"disk_space_monitor_on_start_enable": False}}}))
    prefix = install_prefix(tmp_path / "install")
    app = run_app(env={"VANTREL_SIM_CONFIG": sim_config(tmp_path),
                       "LSLAPICFG": str(lsl_config), "VANTREL_TEST_INSTALL_PREFIX": str(prefix)})
    assert "VANTREL_LIBLSL" not in app.env
    shell = Shell(app, "settings-lsl")
    connect(shell)
    shell.wait_log("Selected active helmet slot", timeout=60)
    # The control centre drawn on the configuration: its first step waits for the operator.
    shell.wait_pixel(STEP_FACE, rgb("#d36737"))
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

    # Diagnostics run beside the window: the About page answers while the script works.
    settings.page("About")
    shell.shot("about-page")
    settings.page("System")
    shell.shot("system-page")
    settings.click(GENERATE)
    shell.wait_log("Start diagnostics")
    assert wait_file(prefix / "vantrel_collect_gui_diagnostics.sh.args") == ""
    settings.page("About")
    settings.click(ABOUT_MANUAL)
    doc = prefix / "usr/share/vantrel/doc"
    assert wait_file(prefix / "atril.args") == f"-i\n1\n{doc}/Vantrel_User_Manual_revA.pdf\n"
    assert "Diagnostics complete" not in shell.log(), "the window waited for the script"
    shell.wait_log("Diagnostics complete ", timeout=30)
    bundle = [l for l in shell.log().splitlines() if "Diagnostics complete " in l][-1].split("Diagnostics complete ", 1)[1]
    shutil.rmtree(bundle.strip(), ignore_errors=True)

    settings.click(ABOUT_NOTES)
    assert wait_file(prefix / "mousepad.args") == f"{doc}/RELEASE_NOTES.txt\n"
    settings.click(ABOUT_LICENSES)
    assert wait_file(prefix / "thunar.args") == f"{prefix}/usr/share/vantrel/licenses\n"
    shell.shot("about")
    assert shell.app.terminate() == 0
