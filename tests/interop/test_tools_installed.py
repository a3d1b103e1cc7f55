"""The interop layer's tools are installed: MNE-Python imports and the BIDS validator answers."""
import os
import subprocess
from pathlib import Path


def test_mne_imports():
    import mne
    assert mne.__version__


def test_bids_validator_answers():
    source = Path(os.environ.get("VANTREL_SOURCE_DIR", Path(__file__).resolve().parents[2]))
    validator = source / ".node/node_modules/.bin/bids-validator"
    r = subprocess.run([str(validator), "--version"], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0
    assert r.stdout.strip().startswith("1.")
