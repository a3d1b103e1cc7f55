"""The file page on a recording of the simulated evoked field: analysis mode, the
recording opened through the header with its session restored, the topographic map
over the helmet and its time bar, and the average's range beside MNE-Python's
average of the same epochs.
Positions follow the layout at 1920 x 1080: the page below the header, a 150-wide
left frame, a 210-wide right frame holding the 200 x 380 layer panel 10 from the
edge, the 850-px helmet centred between them 10 below the page top, and the time
bar 48 high, 10 above the footer band."""
import json
import math
import re
from pathlib import Path

import numpy as np
import pytest
from PIL import ImageGrab

from test_analysis_window import RECORDER, choose_recording, record_until_killed, write_analysis_settings
from conftest import poll
from test_shell import BODY, SOURCE, Shell, close, rgb

RECORD_SECONDS = 30
PRE_MS, POST_MS = -100, 400
TRIGGER = "TRIG1"

PAGE_TOP = 150                    # below the header and the offline file row
PAGE_BOTTOM = 1010                # the footer band's top
HELMET_LEFT = 150 + (1920 - 150 - 210 - 850) // 2
HELMET_TOP = PAGE_TOP + 10
MAP_CENTRE = (HELMET_LEFT + 425, HELMET_TOP + round(0.52 * 850))
MAP_RADIUS = round(0.43 * 850)
PANEL = (1920 - 10 - 200, 1920 - 10)                 # the layer panel's left and right edges
BAR_TOP = PAGE_BOTTOM - 10 - 48                       # the time bar, where the helmet is clipped
BAR_MIDDLE = BAR_TOP + 24
PANEL_MIDDLE = (PAGE_TOP + BAR_TOP) // 2
SWITCH_BOX = (10, PANEL_MIDDLE - 15, 60, PANEL_MIDDLE + 15)
RED_END, BLUE_END, MIDDLE = (103, 0, 31), (5, 48, 97), (247, 247, 247)


def scenario(out):
    """The default system at 127.0.0.9 with every sensor ready, no background field or
    line interference, and an evoked dipole well above the averaged noise."""
    config = json.loads((SOURCE / "vantrel/configs/default.json").read_text())
    config["speed"] = 50
    config["helmet_scan_dir"] = str(out / "helmetscan")
    config["signal"] = {"homogeneous_rms": 0, "line_amplitude": 0, "evoked_moment": 1e-6,
                        "stimulus": {"enabled": True, "interval_s": 1.0, "jitter_s": 0.2, "width_ms": 50}}
    system = config["systems"][0]
    system["address"] = "127.0.0.9"
    cards = [slot for slot in system["chassis"][0]["slots"] if slot["card"] == "sensor"]
    for i, slot in enumerate(cards):
        slot["sensors"] = [{"id": 1000 + 4 * i + p, "initial": 5} for p in range(4)]
    path = out / "sim.json"
    path.write_text(json.dumps(config))
    return path


def sidecar(recording):
    """A saved session: a trigger detector on the stimulus channel and the epoch window."""
    state = {
        "bad_sensors": [], "filters": [], "hfc_mode": 0,
        "events": {"detectors": [{"type": "Trigger", "channel": TRIGGER, "enabled": True, "minTimeMs": 1,
                                  "digitalConfig": 0, "digitalMask": 1, "analogMin": 0.0, "analogMax": 10.0}],
                   "manual_added": [], "manual_removed": []},
        "epoch": {"pre_stim_ms": PRE_MS, "post_stim_ms": POST_MS, "baseline_correction": False,
                  "baseline_min": 0, "baseline_max": 0, "excluded_epochs": []},
    }
    Path(str(recording) + ".vgview.json").write_text(json.dumps(state, indent=2))


def mne_peak(recording):
    """The largest absolute value of MNE-Python's average of the epochs around the
    trigger onsets (first samples inside 0.5 to 1.5), no baseline; and the epoch count."""
    import mne
    raw = mne.io.read_raw_fif(str(recording), preload=True, verbose="error")
    trigger = raw.get_data(picks=[TRIGGER])[0]
    inside = (trigger >= 0.5) & (trigger <= 1.5)
    onsets = np.flatnonzero(inside[1:] & ~inside[:-1]) + 1
    events = np.column_stack([onsets + raw.first_samp, np.zeros_like(onsets), np.ones_like(onsets)])
    sfreq = raw.info["sfreq"]
    epochs = mne.Epochs(raw, events, tmin=PRE_MS / 1000, tmax=(POST_MS * sfreq / 1000 - 1) / sfreq,
                        baseline=None, picks="mag", reject=None, flat=None, reject_by_annotation=False,
                        preload=True, verbose="error")
    return float(np.abs(epochs.average().data).max()), len(epochs), len(epochs.ch_names)


@pytest.fixture(scope="module")
def recording(tmp_path_factory):
    """About 30 s of the evoked field recorded by the device library from ready, localised
    sensors, with its session sidecar."""
    if not RECORDER.exists():
        pytest.skip("sim_record_driver not built")
    out = tmp_path_factory.mktemp("rec")
    path = record_until_killed(scenario(out), out, RECORD_SECONDS, "--localised")
    sidecar(path)
    return path


def grab(shell):
    image = ImageGrab.grab(xdisplay=shell.app.display).convert("RGB")
    ox, oy = shell.origin
    return image.crop((ox, oy, ox + 1920, oy + 1080))


def map_pixels(image, inset=6):
    """The map's pixels: every fourth one inside its circle, clear of the rim."""
    cx, cy = MAP_CENTRE
    r = MAP_RADIUS - inset
    out = []
    for y in range(cy - r, min(cy + r, BAR_TOP - 2), 4):
        for x in range(cx - r, cx + r, 4):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                out.append(image.getpixel((x, y)))
    return out


def slider_track(image):
    """The time slider's track, left and right end: its grey and blue on the bar's middle
    row, the handle between them."""
    on = [x for x in range(1920)
          if close(image.getpixel((x, BAR_MIDDLE)), rgb("#CDD2D4"), tol=6)
          or close(image.getpixel((x, BAR_MIDDLE)), rgb("#27637a"), tol=6)]
    return (on[0], on[-1] + 1) if on else (0, 0)


def ring_grey(pixel):
    """A pixel of a compact sensor ring: black, or grey where its edge meets the map's
    near-middle colour (the scale has no dark greys)."""
    return max(pixel[:3]) < 235 and max(pixel[:3]) - min(pixel[:3]) <= 8


def slider_point(track, seconds):
    """Where a press puts the 8-px handle's centre at that time."""
    left, right = track
    frac = (seconds - PRE_MS / 1000) / ((POST_MS - PRE_MS) / 1000)
    return (round(left + 4 + frac * (right - left - 8)), BAR_MIDDLE)


def test_file_page_road(run_app, tmp_path, recording):
    peak, epoch_count, channel_count = mne_peak(recording)
    assert epoch_count >= 20, epoch_count
    write_analysis_settings(tmp_path)
    shell = Shell(run_app(), "file-page")
    shell.wait_pixel((600, 400), rgb(BODY), timeout=30)
    choose_recording(shell, recording)
    shell.answer_box("Restore session")
    shell.wait_log(f"Loading FIF file {recording}")
    shell.wait_log("recomputeEpochAverage: ", timeout=120)
    line = re.search(r"recomputeEpochAverage: (\d+) contributing epochs, (\d+) topo positions, range (\S+)",
                     shell.log())
    assert line, shell.log()[-2000:]
    assert int(line.group(1)) == epoch_count, (line.group(0), epoch_count)
    assert int(line.group(2)) == channel_count, (line.group(0), channel_count)
    assert abs(float(line.group(3)) - peak) <= 0.01 * peak, (line.group(0), peak)

    # The switch, on, left of the helmet; the white layer panel, 200 x 380, at the right.
    def switched_on():
        image = grab(shell)
        switch = image.crop(SWITCH_BOX)
        return image if sum(close(p, rgb("#27637a"), tol=4) for p in switch.get_flattened_data()) > 200 else None
    image = poll(switched_on, 20)
    shell.shot("map")
    assert image, "no switch turned on"
    row = [x for x in range(PANEL[0] - 6, PANEL[1] + 6) if image.getpixel((x, PANEL_MIDDLE)) == (255, 255, 255)]
    assert (row[0], row[-1] + 1) == PANEL, row
    middle = (PANEL[0] + PANEL[1]) // 2
    column = [y for y in range(PANEL_MIDDLE - 200, PANEL_MIDDLE + 200) if image.getpixel((middle, y)) == (255, 255, 255)]
    assert abs(column[0] - (PANEL_MIDDLE - 190)) <= 1 and column[-1] + 1 - column[0] == 380, (column[0], column[-1])
    # The marker at the evoked peak: both end colours on the map.
    track = slider_track(grab(shell))
    assert track[1] - track[0] > 800, track
    shell.click(slider_point(track, 0.100))

    def both_ends():
        image = grab(shell)
        pixels = map_pixels(image)
        ends = (any(close(p, RED_END, tol=6) for p in pixels), any(close(p, BLUE_END, tol=6) for p in pixels))
        return image if all(ends) else None
    peak_image = poll(both_ends, 20)
    shell.shot("peak")
    assert peak_image, "no pixel at the positive or at the negative end colour"
    # Before the stimulus the field is near zero: the middle colour everywhere.
    shell.click(slider_point(track, -0.050))

    def far_from_middle(image):
        return [p for p in map_pixels(image) if not close(p, MIDDLE, tol=20) and not ring_grey(p)]

    def quiet():
        image = grab(shell)
        return None if far_from_middle(image) else image
    quiet_image = poll(quiet, 20)
    shell.shot("before-stimulus")
    assert quiet_image, far_from_middle(grab(shell))[:10]
    # Everything the marker changed lies inside the circle: outside it, the helmet's own
    # colours in both images.
    cx, cy = MAP_CENTRE
    changed = [(x, y) for y in range(HELMET_TOP, BAR_TOP - 2, 2) for x in range(HELMET_LEFT, HELMET_LEFT + 850, 2)
               if not close(peak_image.getpixel((x, y)), quiet_image.getpixel((x, y)), tol=3)]
    assert len(changed) > 10000, len(changed)
    reach = max(math.hypot(x - cx, y - cy) for x, y in changed)
    assert reach <= MAP_RADIUS + 1.5, reach
    assert shell.app.terminate() == 0
