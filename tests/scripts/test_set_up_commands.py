"""The set-up of the two commands, with the tools they call replaced by recorders:
the run command installs and builds only what running needs, the test command
everything."""
import os
import shutil
import subprocess
import time
from pathlib import Path

import pytest

SOURCE = Path(os.environ.get("VANTREL_SOURCE_DIR") or Path(__file__).resolve().parents[2])


def recorder(path, log, exit_code=0):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(f'#!/bin/sh\necho "$(basename "$0") $*" >> "{log}"\nexit {exit_code}\n')
    path.chmod(0o755)


class Tree:
    """A copy of the scripts and requirement files, with every tool they call recorded."""

    def __init__(self, root):
        self.src = root / "src"
        shutil.copytree(SOURCE / "scripts", self.src / "scripts")
        (self.src / "tests/interop").mkdir(parents=True)
        for f in (SOURCE / "tests/interop").glob("requirements*.txt"):
            shutil.copy(f, self.src / "tests/interop")
        self.log = root / "calls.txt"
        self.bin = root / "bin"
        # No Debian package is installed: the set each command asks for shows in full.
        recorder(self.bin / "dpkg-query", root / "dpkg-queries.txt", exit_code=1)
        for tool in ("apt-get", "sudo", "cmake", "npm"):
            recorder(self.bin / tool, self.log)
        # The project's virtual environment exists already.
        recorder(self.src / ".venv/bin/python", self.log)

    def run(self, script, *args):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("VANTREL_", "CMAKE_"))}
        env["PATH"] = f"{self.bin}:{env['PATH']}"
        r = subprocess.run(["bash", str(self.src / "scripts" / script), *args], env=env,
                           capture_output=True, text=True)
        assert r.returncode == 0, r.stdout + r.stderr
        calls = self.log.read_text().splitlines() if self.log.exists() else []
        self.log.unlink(missing_ok=True)
        return calls


def only(calls, prefix):
    found = [c for c in calls if c.startswith(prefix)]
    assert len(found) == 1, f"{prefix!r} in {calls}"
    return found[0].split()


RUN_PACKAGES = ["qt6-declarative-dev", "libfftw3-dev", "xvfb", "python3-venv"]
TEST_PACKAGES = ["libgtest-dev", "libbenchmark-dev", "xdotool", "x11-utils"]


@pytest.mark.parametrize("what, tests, target, packages_in, packages_out, pip_set, npm", [
    ("run", "OFF", ["--target", "vantrel-gui"], RUN_PACKAGES, TEST_PACKAGES, "requirements-run.txt", False),
    ("all", "ON", [], RUN_PACKAGES + TEST_PACKAGES, [], "requirements.txt", True),
])
def test_each_command_installs_and_builds_its_own_set(tmp_path, what, tests, target, packages_in, packages_out,
                                                      pip_set, npm):
    tree = Tree(tmp_path)
    calls = tree.run("build.sh", what)

    configure = only(calls, "cmake -S")
    assert f"-DVANTREL_BUILD_TESTS={tests}" in configure
    assert f"-DVANTREL_BUILD_BENCH={tests}" in configure
    build = only(calls, "cmake --build")
    assert build[-len(target):] == target if target else "--target" not in build

    install = only(calls, "apt-get install")
    assert all(p in install for p in packages_in), install
    assert not any(p in install for p in packages_out), install

    pip = only(calls, "python -m pip install -q " + ("--disable" if what == "run" else "-r"))
    assert pip[-1] == str(tree.src / "tests/interop" / pip_set)
    assert ("--no-deps" in pip) == (what == "run")
    assert any(c.startswith("npm install") for c in calls) == npm

    # Once installed, a second run asks the package index nothing more.
    assert not any("pip install" in c for c in tree.run("build.sh", what))


def test_a_tree_configured_for_running_gets_the_tests_for_the_test_command(tmp_path):
    tree = Tree(tmp_path)
    build_dir = tree.src / "build"
    build_dir.mkdir()
    (build_dir / "build.ninja").write_text("")
    (build_dir / "CMakeCache.txt").write_text("VANTREL_BUILD_TESTS:BOOL=OFF\n")
    assert not any(c.startswith("cmake -S") for c in tree.run("build.sh", "run"))
    reconfigure = only(tree.run("build.sh", "all"), "cmake -S")
    assert "-DVANTREL_BUILD_TESTS=ON" in reconfigure and "-DVANTREL_BUILD_BENCH=ON" in reconfigure


def run_test_command(tree, ctest_script):
    """The test command with ctest replaced by `ctest_script`, run in the build folder."""
    (tree.src / "build/Testing/Temporary").mkdir(parents=True, exist_ok=True)
    (tree.bin / "ctest").write_text("#!/bin/sh\n" + ctest_script)
    (tree.bin / "ctest").chmod(0o755)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("VANTREL_", "CMAKE_"))}
    env["PATH"] = f"{tree.bin}:{env['PATH']}"
    return subprocess.run(["bash", str(tree.src / "scripts/test.sh")], env=env, capture_output=True, text=True)


FAILED_RUN_LOG = """1/3 Testing: quiet_test
Output:
FAIL!  : a line of a test that passed
2/3 Testing: qml_tests
Output:
PASS   : vantrel_qml::A::test_fine()
FAIL!  : vantrel_qml::B::test_late() 'no frame drawn' returned FALSE. ()
   Loc: [tst_b.qml(12)]
3/3 Testing: Unit.Case
Output:
[  FAILED  ] Unit.Case (3 ms)
"""


def run_failing_ctest(tree, log, failed, printed):
    """The test command with a ctest that writes its log and its list of failed
    tests (numbered names), prints its lines and its summary and fails, as it
    does when tests fail; the lines printed after the summary."""
    echoed = "".join(f"echo '{line}'\n" for line in printed)
    listed = "".join(f"{name}\\n" for name in failed)
    r = run_test_command(tree, f"""cat > Testing/Temporary/LastTest.log <<'EOF'
{log}EOF
printf '{listed}' > Testing/Temporary/LastTestsFailed.log
{echoed}echo 'tests passed, {len(failed)} tests failed out of 3'
exit 8
""")
    assert r.returncode == 8, r.stdout + r.stderr
    return r.stdout.split(f"{len(failed)} tests failed out of 3", 1)[1].splitlines()


def test_the_test_command_repeats_the_failed_tests_failure_lines_after_the_summary(tmp_path):
    tail = run_failing_ctest(Tree(tmp_path), FAILED_RUN_LOG, ["2:qml_tests", "3:Unit.Case"], [])
    assert [line for line in tail if line.startswith(("qml_tests", "Unit.Case", "quiet_test"))] == [
        "qml_tests: FAIL!  : vantrel_qml::B::test_late() 'no frame drawn' returned FALSE. ()",
        "qml_tests:    Loc: [tst_b.qml(12)]",
        "Unit.Case: [  FAILED  ] Unit.Case (3 ms)",
    ]


# A benchmark's script that ends on its own message, an end-to-end run that
# timed out before pytest printed anything, and a unit test that failed, as
# ctest logs them.
ENDED_RUN_LOG = """1/3 Testing: bench_startup_smoke
Output:
----------------------------------------------------------
the application did not show its window
<end of output>
Test time =  61.20 sec
----------------------------------------------------------
Test Failed.
2/3 Testing: e2e_test_recorder
Output:
----------------------------------------------------------
....
<end of output>
Test time = 900.01 sec
----------------------------------------------------------
Test Failed.
3/3 Testing: Unit.Case
Output:
----------------------------------------------------------
[ RUN      ] Unit.Case
[  FAILED  ] Unit.Case (3 ms)
<end of output>
Test time =   0.01 sec
----------------------------------------------------------
Test Failed.
"""


def test_a_script_message_and_a_timeout_are_failure_lines_too(tmp_path):
    tail = run_failing_ctest(Tree(tmp_path), ENDED_RUN_LOG,
                             ["1:bench_startup_smoke", "2:e2e_test_recorder", "3:Unit.Case"], [
                                 "1/3 Test #1: bench_startup_smoke ..............***Failed   61.20 sec",
                                 "the application did not show its window",
                                 "2/3 Test #2: e2e_test_recorder ................***Timeout 900.01 sec",
                                 "3/3 Test #3: Unit.Case ........................***Failed    0.01 sec"])
    assert [line for line in tail if ": " in line] == [
        "e2e_test_recorder: ***Timeout 900.01 sec",
        "bench_startup_smoke: the application did not show its window",
        "e2e_test_recorder: ....",
        "Unit.Case: [  FAILED  ] Unit.Case (3 ms)",
    ]


def test_an_earlier_runs_failures_are_not_told_as_this_runs(tmp_path):
    tree = Tree(tmp_path)
    logs = tree.src / "build/Testing/Temporary"
    logs.mkdir(parents=True)
    (logs / "LastTest.log").write_text(FAILED_RUN_LOG)
    (logs / "LastTestsFailed.log").write_text("2:qml_tests\n")
    old = time.time() - 60
    os.utime(logs / "LastTestsFailed.log", (old, old))
    # ctest stops before running any test (a bad option, say), leaving both files.
    r = run_test_command(tree, "echo 'ctest: no such option' >&2\nexit 1\n")
    assert r.returncode == 1, r.stdout + r.stderr
    assert "qml_tests" not in r.stdout
