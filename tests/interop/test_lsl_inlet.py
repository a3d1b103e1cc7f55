"""LSL interop: the application's outlet, driven by lsl_driver against the
simulation, received by mne-lsl's inlet on this machine."""
import atexit
import importlib.util
import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

from fiff_tool import tool_path

HERE = Path(__file__).resolve().parent
SCENARIO = HERE.parent / "unit" / "backend" / "scenarios" / "two_systems.json"
AIN = 134  # analog input stream type


def _liblsl():
    spec = importlib.util.find_spec("mne_lsl")
    lib = Path(spec.submodule_search_locations[0]) / "lsl" / "lib"
    found = sorted(lib.glob("liblsl.so*"))
    if not found:
        pytest.skip("mne_lsl bundles no liblsl")
    return str(found[0])


LIBLSL = _liblsl()
_CFG = Path(os.environ.get("TMPDIR", "/tmp")) / f"vantrel-lsl-{os.getpid()}.cfg"
# Resolution stays on this machine, so no multicast route is needed.
_CFG.write_text("[ports]\nIPv6 = disable\n[multicast]\nResolveScope = machine\n"
                "[lab]\nKnownPeers = {127.0.0.1}\n")
os.environ["LSLAPICFG"] = str(_CFG)
atexit.register(_CFG.unlink, missing_ok=True)
os.environ["MNE_LSL_LIB"] = LIBLSL

from mne_lsl.lsl import StreamInlet, resolve_streams  # noqa: E402


class Driver:
    def __init__(self, tmp_path, sim_config=None, halve=None):
        env = dict(os.environ, VANTREL_LIBLSL=LIBLSL, QT_QPA_PLATFORM="offscreen")
        if sim_config:
            env["VANTREL_SIM_CONFIG"] = str(sim_config)
        else:
            env.pop("VANTREL_SIM_CONFIG", None)
        args = [tool_path("lsl_driver"), str(tmp_path / "tap")] + ([str(halve)] if halve else [])
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        self.ready = self._answer()

    def _answer(self):
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise AssertionError("lsl_driver ended")
            if line.startswith("{"):
                return json.loads(line)

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self._answer()

    def close(self):
        """Quits the driver and gives its exit status (negative: the signal that
        ended it; a driver that does not quit is killed)."""
        if self.proc.poll() is None:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode


def read_tap(path):
    """The tapped blocks: a list of [(stream value, float64 samples), ...]."""
    raw = Path(path).read_bytes()
    blocks, pos = [], 0
    while pos < len(raw):
        (n,) = np.frombuffer(raw, "<u4", 1, pos)
        pos += 4
        entries = []
        for _ in range(n):
            value, count = np.frombuffer(raw, "<u4", 2, pos)
            pos += 8
            entries.append((int(value), np.frombuffer(raw, "<f8", int(count), pos)))
            pos += 8 * int(count)
        blocks.append(entries)
    return blocks


def expected_rows(blocks, values):
    """The samples the push rule makes of the tapped blocks, as float32 rows."""
    index = {v: k for k, v in enumerate(values)}
    rows = []
    for entries in blocks:
        if not entries:
            continue
        n = len(entries[0][1])
        block = np.zeros((n, len(values)), dtype=np.float32)
        for value, samples in entries:
            k = index.get(value)
            if k is not None:
                m = min(n, len(samples))
                block[:m, k] = samples[:m].astype(np.float32)
        rows.append(block)
    return np.concatenate(rows) if rows else np.zeros((0, len(values)), np.float32)


def resolve(name, timeout=5.0):
    return [s for s in resolve_streams(timeout=timeout, name=name, minimum=1) if s.name == name]


def pull(sinfo, seconds):
    """The full description (with its channel labels) and `seconds` of samples."""
    inlet = StreamInlet(sinfo)
    inlet.open_stream(timeout=10)
    full = inlet.get_sinfo(timeout=10)
    chunks = []
    total = int(seconds * sinfo.sfreq)
    got = 0
    while got < total:
        data, _ = inlet.pull_chunk(timeout=2.0, max_samples=total - got)
        if len(data) == 0:
            break
        chunks.append(np.asarray(data, dtype=np.float32))
        got += len(data)
    inlet.close_stream()
    return full, np.concatenate(chunks) if chunks else np.zeros((0, sinfo.n_channels), np.float32)


def check_values(received, expected):
    assert len(received) > 0
    # A channel without data carries NaN; NaN matches NaN here.
    same = (expected == received[0]) | (np.isnan(expected) & np.isnan(received[0]))
    first = np.flatnonzero(same.all(axis=1))
    assert len(first) > 0, "the first received sample is not among the tapped ones"
    k = int(first[0])
    assert k + len(received) <= len(expected)
    np.testing.assert_array_equal(received, expected[k:k + len(received)])


def check_stream(sinfo, on, channels=None):
    assert sinfo.stype == "EEG"
    assert sinfo.name == on["name"]
    assert sinfo.n_channels == len(on["labels"])
    assert sinfo.get_channel_names() == on["labels"]
    assert sinfo.sfreq == on["rate"]
    assert np.dtype(sinfo.dtype) == np.float32
    if channels is not None:
        assert sinfo.n_channels == channels


def test_outlet_carries_the_live_channels_and_follows_the_switch(tmp_path):
    config = json.loads(SCENARIO.read_text())
    config["speed"] = 10
    config["systems"] = config["systems"][:1]
    sim = tmp_path / "sim.json"
    sim.write_text(json.dumps(config))
    driver = Driver(tmp_path, sim, halve=AIN)
    try:
        on = driver.send("on")
        assert on["enabled"] and on["event"] == "LSL Enabled"
        (sinfo,) = resolve(on["name"])
        full, received = pull(sinfo, 5.0)
        check_stream(full, on)
        off = driver.send("off")
        assert not off["enabled"]
        blocks = read_tap(off["tap"])
        # One stream type runs at half the base rate: its channel carries 0.0
        # after its samples in every block.
        ain = [k for k, v in enumerate(on["values"]) if v & 0xFF == AIN]
        assert ain
        expected = expected_rows(blocks, on["values"])
        check_values(received, expected)
        assert (expected[:, ain] == 0).any()
        # The sensors run: their channels carry values.
        bz = [k for k, n in enumerate(on["labels"]) if n.endswith("_bz")]
        assert np.isfinite(received[:, bz]).all()

        assert resolve(on["name"], timeout=2.0) == []

        added = driver.send(f"add {AIN} 3")
        assert added["streams"] == len(on["labels"]) + 1
        again = driver.send("on")
        assert again["enabled"]
        (sinfo,) = resolve(again["name"])
        full, received = pull(sinfo, 1.0)
        check_stream(full, again, channels=len(on["labels"]) + 1)
        blocks = read_tap(driver.send("off")["tap"])
        check_values(received, expected_rows(blocks, again["values"]))
        assert driver.close() == 0
    finally:
        driver.close()


def test_default_embedded_system(tmp_path):
    driver = Driver(tmp_path)
    try:
        on = driver.send("on")
        assert on["enabled"]
        labels = on["labels"]
        assert len(labels) == 83
        assert on["rate"] == 1000
        assert labels[0] == "s1_bz"
        bz = [n for n in labels if n.endswith("_bz")]
        by = [n for n in labels if n.endswith("_by")]
        assert labels == bz + by + ["DI1", "AI1", "AI2"]
        (sinfo,) = resolve(on["name"])
        full, received = pull(sinfo, 2.0)
        check_stream(full, on)
        assert np.isfinite(received[:, : len(bz)]).all()
        blocks = read_tap(driver.send("off")["tap"])
        check_values(received, expected_rows(blocks, on["values"]))
        assert driver.close() == 0
    finally:
        driver.close()
