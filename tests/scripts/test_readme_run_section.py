"""What the README tells a newcomer about the run command holds: the vendor box
a desktop shows first and how to pass it, and the build's size as a fresh tree
counts it."""
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

SOURCE = Path(os.environ.get("VANTREL_SOURCE_DIR") or Path(__file__).resolve().parents[2])
README = (SOURCE / "README.md").read_text()


def run_section():
    start = README.index("## Run the application")
    end = README.index("\n## ", start + 1)
    return README[start:end]


def test_the_run_command_is_followed_by_the_vendor_box_and_its_way_past():
    section = run_section()
    command = section.index("bash scripts/run.sh")
    # Where the newcomer reads what the command does, not somewhere further down.
    near = section[command:command + 800]
    assert "OpenGL is not using NVIDIA." in near
    assert "SKIP_NVIDIA_CHECK=1 bash scripts/run.sh" in near
    # The box the README quotes is the one the program shows.
    main = (SOURCE / "app/main.cpp").read_text()
    assert 'QStringLiteral("OpenGL is not using NVIDIA.")' in main
    assert 'getenv("SKIP_NVIDIA_CHECK")' in main


def build_steps(tmp_path, tests, target):
    tree = tmp_path / f"build-{tests}"
    flag = f"-DVANTREL_BUILD_TESTS={tests}"
    bench = f"-DVANTREL_BUILD_BENCH={tests}"
    subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(tree), "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo", flag, bench],
                   check=True, capture_output=True, text=True)
    r = subprocess.run(["ninja", "-C", str(tree), "-t", "commands", *target],
                       check=True, capture_output=True, text=True)
    return len(r.stdout.splitlines())


@pytest.mark.skipif(not shutil.which("cmake") or not shutil.which("ninja"), reason="needs cmake and ninja")
def test_the_build_steps_named_are_those_of_a_fresh_tree(tmp_path):
    named = re.search(r"\(about (\d+) build steps, against about (\d+) with the tests\)", README)
    assert named, "the README names the build's steps"
    # The figures are rounded for the reader, so a file added here or there keeps
    # them true; a README that drifts by more than a tenth tells a wrong size.
    # The run command builds vantrel-gui in a tree without tests; the test
    # command everything in a tree with them.
    for said, counted in ((int(named.group(1)), build_steps(tmp_path, "OFF", ["vantrel-gui"])),
                          (int(named.group(2)), build_steps(tmp_path, "ON", []))):
        assert abs(said - counted) <= counted / 10, f"the README says about {said}, a fresh tree has {counted}"
