"""Start-up to window: from process start until the main window is mapped on the
X server, median of 5 runs under Xvfb with the embedded simulated system."""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 5
TARGET_S = 2.0


def start_xvfb():
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
    from conftest import start_xvfb as start
    return start()


def main():
    build = os.environ.get("VANTREL_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "build"))
    gui = os.path.join(build, "vantrel-gui")
    runs = 1 if "--smoke" in sys.argv else RUNS
    xvfb, display = start_xvfb()
    times = []
    try:
        for _ in range(runs):
            with tempfile.TemporaryDirectory() as home:
                # A lock file of the run's own: a copy of the application open on the
                # machine, or another checkout's tests, holds the default one.
                env = dict(os.environ, HOME=home, DISPLAY=display, SKIP_NVIDIA_CHECK="1", QT_QPA_PLATFORM="xcb",
                           VANTREL_LOCK_PATH=os.path.join(home, "vantrel_gui.lock"))
                t0 = time.monotonic()
                app = subprocess.Popen([gui], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                while True:
                    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Vantrel GUI"], env=env,
                                       capture_output=True, text=True)
                    if r.stdout.strip():
                        break
                    if app.poll() is not None or time.monotonic() - t0 > 60:
                        raise SystemExit("the application did not show its window")
                    time.sleep(0.01)
                times.append(time.monotonic() - t0)
                app.send_signal(signal.SIGTERM)
                app.wait(timeout=30)
    finally:
        xvfb.terminate()
        xvfb.wait()
    median = statistics.median(times)
    print(f"start-up to window: median {median:.2f} s over {len(times)} runs (target below {TARGET_S:.0f} s)")


if __name__ == "__main__":
    main()
