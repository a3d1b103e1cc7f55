"""The data visualiser in the real application on the simulated system, driven by X
input in one session: live traces, the spectrum pane with the line and the HPI
tones, a Line filter, HFC after localisation, channel selection, axes and scales,
the spectrum memory guard and eight windows. Positions are the
data-visualiser window's fixed 1920 x 1080 layout, opened at (0, 0) (Xvfb has no
window manager)."""
import json
import os
import re
import time
from pathlib import Path

import numpy as np
from PIL import ImageChops, ImageGrab

from conftest import ANSI, save_screenshot, settings_file
from test_recorder import close_by_frame
from test_connect_and_chassis import REFRESH, ROW
from test_shell import (BODY, CONNECT, CONNECT_ONLY, FIRST_ROW, SOURCE, STEP_CLICK, VEIL_POINT, Shell, close,
                        rgb)

ARTIFACTS = Path(os.environ.get("VANTREL_BUILD_DIR", "/tmp")) / "test-artifacts" / "e2e_data_visualiser"
HPI_TONES = (21, 27, 33)
DATA_VIS = (1713, 40)  # the header's "Data Vis", also on every data visualiser's header


def sim_config(tmp_path):
    """The embedded default system with its sensors ready from the start and three
    coils driven with steady tones clear of the line and its harmonics."""
    config = json.loads((SOURCE / "vantrel/configs/default.json").read_text())
    config["speed"] = 20
    system = config["systems"][0]
    sensor_id = 0x10000
    for slot in system["chassis"][0]["slots"]:
        if slot["card"] == "sensor":
            slot["sensors"] = [{"id": sensor_id + p, "initial": 5} for p in range(4)]
            sensor_id += 4
    system["signal"] = {"hpi_tones": [{"frequency": f, "amplitude_ma": 2} for f in HPI_TONES]}
    # The chassis is lost when the sensors are initialised (they start ready, so only
    # the control centre's second step asks for it).
    system["events"] = [{"kind": "chassis_lost", "on_request": "InitializeSensors", "at_s": 0, "down_s": 1}]
    path = tmp_path / "sim.json"
    path.write_text(json.dumps(config))
    return str(path)


class Session(Shell):
    """The main window and its data visualisers; screenshots go to this test's folder."""

    def shot(self, label):
        self.shots += 1
        return save_screenshot(self.app.display, ARTIFACTS, f"{self.shots:02d}-{label}.png")

    def grab(self):
        return ImageGrab.grab(xdisplay=self.app.display)

    def raise_window(self, window):
        """On top: a click now goes to it (xdotool waits for the server), while a
        check of what it shows waits for it to be drawn."""
        self.app.xdotool("windowraise", window)

    def type_into(self, point, text):
        """Types text into the field at point and enters it with Return; what
        comes after it is handled after it, in the order sent."""
        self.click(point)
        self.app.xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        self.app.xdotool("type", "--delay", "30", text)
        self.app.xdotool("key", "Return")

    def rss_mib(self):
        status = Path(f"/proc/{self.app.proc.pid}/status").read_text()
        return int(re.search(r"VmRSS:\s+(\d+) kB", status).group(1)) / 1024

    def count(self, text):
        return self.log().count(text)


def logged(text, logger, message):
    """How many lines of the log file came from logger with exactly message."""
    pattern = re.compile(r"^\[[^\]]*\|[a-z]+\|" + re.escape(logger) + r"\] " + re.escape(message) + "$")
    return sum(1 for line in ANSI.sub("", text).splitlines() if pattern.match(line))


def trace_mask(image, box):
    """Pixels of the time-series traces (#27637a blended by the resolve) in box."""
    a = np.asarray(image.crop(box).convert("RGB")).astype(int)
    return (a[:, :, 2] - a[:, :, 0] > 30) & (a[:, :, 1] - a[:, :, 0] > 15)


# ---- the data-visualiser window's layout (1920 x 1080 at (0, 0)) ----
FILTER_ICON = (73, 111)
FFT_ICON = (220, 111)
TS_BOX = (200, 515, 1880, 1060)        # time-series traces below the spectrum pane
TS_BOX_ALONE = (200, 260, 1880, 1060)  # the same with the spectrum pane off
FIRST_LABEL = (135, 553)                # the first channel's name, below the spectrum pane
FFT_PLAY = (1881, 181)
FFT_AVERAGES = (1461, 181)
FFT_DF = (1350, 181)
FFT_DF_BOX = (1303, 168, 1398, 195)
FFT_GRAPH_BOX = (160, 203, 1898, 392)  # the spectrum plot, 0 ... 150 Hz
LEGEND_BOX = (15, 240, 100, 360)       # the legend's names, left of the tick labels
# The dialogs, centred over the window, each with its close button.
DIALOG_CLOSE = (1287, 339)
FILTER_DIALOG_TOP = (620, 325, 1300, 430)   # the filter dialog's title and first row
FILTER_CLASS_BOX = (655, 397, 755, 421)     # its class box
FILTER_CLASS = (704, 409)
FILTER_ADD = (829, 409)
FILTER_MASTER = (1262, 409)


def curve_tops(image, box):
    """Per column of box, the top-most row (from the box's top) holding a curve
    pixel (the palette's saturated colours, not the grey grid); the box's height
    where a column holds none."""
    a = np.asarray(image.crop(box).convert("RGB")).astype(int)
    coloured = a.max(axis=2) - a.min(axis=2) > 50
    return np.where(coloured.any(axis=0), coloured.argmax(axis=0), a.shape[0])


def column(freq, box, max_freq=150.0):
    """Pixel column of a frequency on the pane's linear axis (0 ... max_freq)."""
    return int(round((freq / max_freq) * (box[2] - box[0] - 1)))


def stands_out(tops, col):
    """How far (px) the curves rise at col above their neighbourhood 2.6-3.9 Hz
    away, outside the window's main lobe and clear of the next tone's."""
    peak = tops[max(col - 3, 0):col + 4].min()
    around = np.concatenate([tops[max(col - 45, 0):max(col - 30, 0)], tops[col + 30:col + 45]])
    return int(np.median(around)) - int(peak)


def wait_for(predicate, timeout, step=0.5):
    """predicate's value once true, or its false value when timeout seconds passed first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def test_data_visualiser_road(run_app, tmp_path):
    path = settings_file(tmp_path)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"last_version": "0.12.18",
                                "data_vis": {"recording": {"disk_space_monitor_on_start_enable": False}}}))
    app = run_app(env={"VANTREL_SIM_CONFIG": sim_config(tmp_path), "QSG_INFO": "1"})
    s = Session(app, "datavis")
    s.wait_pixel(CONNECT_ONLY, rgb(BODY), timeout=30)
    s.click(FIRST_ROW)
    s.click(CONNECT)
    s.wait_pixel(VEIL_POINT, rgb(BODY), timeout=30)

    # 1. "Data Vis" opens "DataVis 1", which starts with every channel.
    s.click(DATA_VIS)
    first = app.wait_window("^DataVis 1$", timeout=30)
    assert first, app.stdout()[-3000:]
    s.wait_log("Init with 0 sensors")
    s.wait_log("Activate all channels")

    # 2. The traces move (the sweep starts at the left edge).
    assert wait_for(lambda: trace_mask(s.grab(), TS_BOX_ALONE).sum() > 2000, 30), "traces are drawn"
    # The render loop in use (QSG_INFO, told once the window draws), kept beside the screenshots.
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    loops = [line for line in app.stdout().splitlines() if "render loop" in line]
    (ARTIFACTS / "render-loop.txt").write_text("\n".join(loops) + "\n")
    a = trace_mask(s.grab(), TS_BOX_ALONE)
    moved = wait_for(lambda: (trace_mask(s.grab(), TS_BOX_ALONE) != a).sum() > 500, 15, step=0.1)
    s.shot("traces")
    assert moved, "the traces move"

    # 3 to 8 on the first window.
    fft_pane_shows_the_line_and_the_tones(s)
    line_filter_removes_the_line(s)
    # 5 and 6: localised, then the bz channels alone (the analog inputs, which
    # HFC leaves as they are, would cover the low band), then HFC.
    denoise_waits_for_localisation(s, first[0])
    bz_channels_applied(s)
    first_order_hfc(s)
    memory_guard(s, first[0])

    # 9. Eight windows, a ninth refused, one closed with its spectrum pane on.
    windows = eight_windows(s)
    # 10. The chassis lost under them; numbering starts again.
    chassis_loss_closes_every_window(s, windows)
    # 7 on the new "DataVis 1", whose settings are saved at quit.
    axes_and_scales(s, app.wait_window("^DataVis 1$")[0])
    assert app.terminate() == 0
    data_vis = json.loads(path.read_text())["data_vis"]
    assert data_vis["vert_major_grid_spacing"] == 1.0 and data_vis["vert_channel_spacing"] == 2, data_vis


def trace_moves(s, window, box):
    s.raise_window(window)
    # Drawn on top: the traces in the box this window shows them in.
    wait_for(lambda: trace_mask(s.grab(), box).sum() > 2000, 20)
    a = trace_mask(s.grab(), box)
    # Eight windows share llvmpipe: a raised window may take a while to draw anew.
    moved = wait_for(lambda: (trace_mask(s.grab(), box) != a).sum() > 500, 15)
    s.shot(f"traces-{window}")
    return a.sum() > 2000 and moved


def eight_windows(s):
    for _ in range(8):
        s.click(DATA_VIS)
    assert wait_for(lambda: len(s.app.windows("^DataVis ")) == 8, 30), s.app.windows("^DataVis ")
    s.wait_qml("Max DataVis windows open")
    windows = {n: s.app.windows(f"^DataVis {n}$") for n in range(1, 9)}
    assert all(len(w) == 1 for w in windows.values()), windows
    windows = {n: w[0] for n, w in windows.items()}
    for n in range(2, 9):
        assert trace_moves(s, windows[n], TS_BOX_ALONE), f"DataVis {n}"
    assert trace_moves(s, windows[1], TS_BOX), "DataVis 1"
    s.shot("eight-windows")
    assert label_menu_opens(s), "the label's menu opens with eight windows running"

    # "DataVis 2" closed by its frame's close button, its spectrum pane running.
    s.raise_window(windows[2])
    s.click(FFT_ICON)
    assert wait_for(lambda: spectrum_pane_shown(s.grab()), 20), "DataVis 2 shows its spectrum pane"
    close_by_frame(s.app.display, windows[2])
    s.wait_qml("DataVisWindow closed")
    assert wait_for(lambda: logged(s.log(), "DataVis2", "Shutdown") == 1, 20), s.log()[-3000:]
    assert not s.app.windows("^DataVis 2$")
    s.click(DATA_VIS)
    ninth = s.app.wait_window("^DataVis 9$", timeout=30)
    assert ninth, s.app.stdout()[-3000:]
    windows[9] = ninth[0]
    del windows[2]
    return windows


def label_menu_opens(s):
    """A right click on the first label of the raised window opens its menu at the
    pointer, and Escape closes it."""
    menu = (FIRST_LABEL[0] + 20, FIRST_LABEL[1] + 5, FIRST_LABEL[0] + 140, FIRST_LABEL[1] + 25)

    def covered(before):
        a = np.asarray(before.crop(menu).convert("RGB")).astype(int)
        b = np.asarray(s.grab().crop(menu).convert("RGB")).astype(int)
        return (np.abs(a - b).sum(axis=2) > 15).mean()
    before = s.grab()
    s.app.xdotool("mousemove", "--sync", str(FIRST_LABEL[0]), str(FIRST_LABEL[1]))
    time.sleep(0.2)
    s.app.xdotool("click", "3")
    opened = wait_for(lambda: covered(before) > 0.5, 10)
    s.shot("label-menu")
    s.app.xdotool("key", "Escape")
    closed = wait_for(lambda: covered(before) < 0.2, 10)
    return opened and closed


def palette_pixels(image, box):
    a = np.asarray(image.crop(box).convert("RGB")).astype(int)
    return int((a.max(axis=2) - a.min(axis=2) > 50).sum())


def spectrum_pane_shown(image):
    """The spectrum pane drawn above the time series: its play button, white, and
    no trace where the time series lay before it."""
    return close(image.getpixel(FFT_PLAY), (255, 255, 255)) and trace_mask(image, FFT_GRAPH_BOX).sum() == 0


def fft_pane_shows_the_line_and_the_tones(s):
    s.click(FFT_ICON)
    s.wait_log("Set channels with list size: ")
    # Until the pane is drawn, the time series' labels and traces lie where its legend goes.
    assert wait_for(lambda: spectrum_pane_shown(s.grab()), 20, step=0.1), "the spectrum pane is drawn"
    image = s.shot("fft-paused")
    assert palette_pixels(image, LEGEND_BOX) == 0, "no legend before the first spectra"
    s.type_into(FFT_AVERAGES, "2")
    s.click(FFT_PLAY)
    assert wait_for(lambda: palette_pixels(s.grab(), LEGEND_BOX) > 100, 30), "the legend appears"

    def all_stand_out():
        tops = curve_tops(s.grab(), FFT_GRAPH_BOX)
        return all(stands_out(tops, column(f, FFT_GRAPH_BOX)) >= 20 for f in (50, *HPI_TONES))
    ok = wait_for(all_stand_out, 30)
    s.shot("fft-line-and-tones")
    assert ok, {f: stands_out(curve_tops(s.grab(), FFT_GRAPH_BOX), column(f, FFT_GRAPH_BOX)) for f in (50, *HPI_TONES)}


def line_filter_removes_the_line(s):
    before = s.grab()
    s.click(FILTER_ICON)
    shown = s.wait_still(FILTER_DIALOG_TOP, unlike=before)
    s.click(FILTER_CLASS)
    for _ in range(2):  # "Low Pass", "High Pass", "Line"
        s.app.xdotool("key", "Down")
        time.sleep(0.2)
    s.app.xdotool("key", "Return")
    # The list closed and the box showing the class chosen.
    s.wait_still(FILTER_CLASS_BOX, unlike=shown)
    s.click(FILTER_ADD)
    s.wait_log("addFilter 2")
    s.click(FILTER_MASTER)
    s.shot("filter-dialog")
    s.click(DIALOG_CLOSE)  # the dialog lies over the spectrum pane

    def line_gone():
        tops = curve_tops(s.grab(), FFT_GRAPH_BOX)
        return stands_out(tops, column(50, FFT_GRAPH_BOX)) < 8
    assert wait_for(line_gone, 40), "the 50 Hz line falls to its neighbours"
    tops = curve_tops(s.shot("line-filtered"), FFT_GRAPH_BOX)
    for f in HPI_TONES:
        assert stands_out(tops, column(f, FFT_GRAPH_BOX)) >= 20, f


def memory_guard(s, window):
    s.raise_window(window)
    s.click(FFT_PLAY)  # paused: the settings can change
    s.type_into(FFT_AVERAGES, "1000")  # accepted at this resolution
    before = s.grab().crop(FFT_DF_BOX)
    s.click(FFT_DF)
    for _ in range(10):  # from "0.977" to the last entry, "0.001"
        s.app.xdotool("key", "Down")
        time.sleep(0.1)
    s.app.xdotool("key", "Return")
    s.wait_log("Spectrum settings refused: ")
    # Handled in the order sent: a refusal of the averages would be in the log before this one.
    refusals = set(re.findall(r"Spectrum settings refused: .*", s.log()))
    assert len(refusals) == 1, refusals

    def shows_previous_entry():
        return ImageChops.difference(before.convert("RGB"), s.grab().crop(FFT_DF_BOX).convert("RGB")).getbbox() is None
    again = wait_for(shows_previous_entry, 10, step=0.1)
    s.shot("spectrum-refused")
    assert again, "the drop-down shows its previous entry again"
    assert s.rss_mib() < 1024




# ---- denoise, channel choice, axes and the chassis loss ----
CHANNEL_ICON = (30, 111)
DENOISE_ICON = (115, 111)
DARKBLUE = "#4b5c63"                   # an enabled check box's fill
GREY2 = "#69777d"                      # a disabled one's
# "Denoise" (350 x 300): its close button, and inside each box (Off, 1st, 1st+2nd)
# a point of its fill left of the check mark.
DENOISE_CLOSE = (1113, 450)
DENOISE_BOXES = [(889, 541), (889, 579), (889, 617)]
FIRST_ORDER = (898, 579)
FFT_VERT_MAX = (53, 220)               # the pane's maximum field, left of the plot
FFT_TICKS = (100, 203, 160, 392)       # the plot's vertical tick labels
LOW_BAND_HZ = 2.0
# "Channel Select" (650 x 600).
CHANNEL_CLEAR = (960, 740)
BZ_GROUP_BOX = (711, 414)              # the tick box of the third group row, bz
CHANNEL_RIGHT = (990, 558)
CHANNEL_APPLY = (1223, 849)
CHANNEL_APPLY_TEXT = (1195, 842, 1255, 858)
CHANNEL_CLOSE = (1262, 299)
CHANNEL_DIALOG = (645, 290, 1275, 430)   # its title and first group rows
# The time-series toolbar with the spectrum pane off.
SPACING_PLUS = (1136, 157)
TIME_RIGHT = (1615, 168)
AXIS_ICON = (1775, 168)
# "Axis Settings" (550 x 350).
AXIS_CLOSE = (1213, 425)
AXIS_DIALOG = (700, 415, 1220, 745)     # inside it, clear of the traces around
AXIS_VERT_MAJOR = (789, 571)
AXIS_SCALE_PLUS = (839, 647)           # the middle of the "+" glyph


def low_band_top(s):
    """The highest curve row (px from the plot's top) over the columns below 2 Hz,
    the median of a few frames."""
    tops = []
    for _ in range(5):
        t = curve_tops(s.grab(), FFT_GRAPH_BOX)
        tops.append(int(t[1:column(LOW_BAND_HZ, FFT_GRAPH_BOX) + 1].min()))
        time.sleep(0.4)
    return int(np.median(tops))


def box_fills(s):
    image = s.grab()
    return [image.getpixel(p)[:3] for p in DENOISE_BOXES]


def denoise_waits_for_localisation(s, window):
    # 5. Without positions only "Off" can be chosen; the orders come with localisation.
    s.click(DENOISE_ICON)
    # The dialog's first frame can take seconds on a loaded machine.
    wait_for(lambda: close(box_fills(s)[0], rgb(DARKBLUE)), 15)
    fills = box_fills(s)
    s.shot("denoise-before-localisation")
    assert close(fills[0], rgb(DARKBLUE)) and all(close(f, rgb(GREY2)) for f in fills[1:]), fills
    s.click(DENOISE_CLOSE)
    s.raise_window(s.window)
    s.click(STEP_CLICK[2])
    s.wait_log("Sensor localization complete", timeout=240)
    s.raise_window(window)


def bright_count(image, box, level=150):
    return int((np.asarray(image.crop(box).convert("L")) > level).sum())


def bz_channels_applied(s):
    # 6. Only the bz group, applied to the time series and the spectrum pane.
    before = s.grab()
    s.click(CHANNEL_ICON)
    s.wait_still(CHANNEL_DIALOG, unlike=before)
    s.click(CHANNEL_CLEAR)
    s.click(BZ_GROUP_BOX)
    s.click(CHANNEL_RIGHT)
    s.shot("channel-select-bz")
    s.click(CHANNEL_APPLY)
    s.wait_log("Apply selections")
    assert wait_for(lambda: logged(s.log(), "FFTGraph1", "Set channels with list size: 40") == 1, 20), \
        s.log()[-3000:]
    disabled = wait_for(lambda: bright_count(s.grab(), CHANNEL_APPLY_TEXT) == 0, 10, step=0.1)
    s.shot("channel-select-applied")
    assert disabled, "Apply is disabled after applying"
    s.click(CHANNEL_CLOSE)


def first_order_hfc(s):
    # The background field below 2 Hz, with room above the default range to show it.
    typed = s.grab()
    s.type_into(FFT_VERT_MAX, "1e-9")
    # The plot drawn on the new range: its tick labels changed.
    s.wait_still(FFT_TICKS, unlike=typed)
    before = low_band_top(s)
    s.shot("hfc-off")
    s.click(DENOISE_ICON)
    enabled = wait_for(lambda: all(close(f, rgb(DARKBLUE)) for f in box_fills(s)), 15, step=0.1)
    assert enabled, box_fills(s)
    s.click(FIRST_ORDER)
    s.wait_log("Live HFC projection ACTIVE (mode 1, ")
    assert re.search(r"Live HFC projection ACTIVE \(mode 1, \d+ channels\)", s.log())
    s.click(DENOISE_CLOSE)
    # Six decades over the plot's height: 20 dB of amplitude is one decade.
    decade = (FFT_GRAPH_BOX[3] - FFT_GRAPH_BOX[1]) / 6
    assert wait_for(lambda: low_band_top(s) - before >= decade, 30), (before, low_band_top(s), decade)
    s.shot("hfc-first-order")
    # Off again, so that the traces move as before for the later steps.
    s.click(DENOISE_ICON)
    assert wait_for(lambda: all(close(f, rgb(DARKBLUE)) for f in box_fills(s)), 15, step=0.1), box_fills(s)
    s.click(DENOISE_BOXES[0])
    s.wait_log("Live HFC projection INACTIVE: mode off")
    s.click(DENOISE_CLOSE)


def grid_rows(image):
    """Rows of the time-series plot that are mostly one grey grid line (the traces
    are blue, the minor grid lighter)."""
    a = np.asarray(image.crop(TS_BOX_ALONE).convert("RGB")).astype(int)
    grey = (np.abs(a[:, :, 0] - a[:, :, 1]) < 8) & (np.abs(a[:, :, 1] - a[:, :, 2]) < 8) & (a[:, :, 0] < 200)
    return set(np.nonzero(grey.mean(axis=1) > 0.6)[0].tolist())


def axes_and_scales(s, window):
    # 7. The vertical major grid off, the graph scale stepped up to its largest.
    s.raise_window(window)
    with_major = wait_for(lambda: grid_rows(s.grab()), 20, step=0.1)
    before = s.grab()
    s.click(AXIS_ICON)
    # Drawn to the end: while it fades in, "+" is not yet white.
    plus_before = s.wait_still(AXIS_DIALOG, unlike=before).getpixel(AXIS_SCALE_PLUS)[:3]
    s.click(AXIS_VERT_MAJOR)
    s.click(AXIS_SCALE_PLUS)
    disabled = wait_for(lambda: not close(s.grab().getpixel(AXIS_SCALE_PLUS)[:3], (255, 255, 255)), 10, step=0.1)
    s.shot("axis-settings")
    assert close(plus_before, (255, 255, 255)) and disabled, "+ disabled at the largest scale"
    s.click(AXIS_CLOSE)
    gone = wait_for(lambda: not grid_rows(s.grab()), 10, step=0.1)
    s.shot("major-grid-off")
    assert with_major and gone, sorted(with_major)

    # The time scale one step right, and the channels spaced one tick wider.
    s.click(TIME_RIGHT)
    s.wait_log("setTimeSpan 2")
    s.wait_log("time span value: 2")
    s.click(SPACING_PLUS)
    s.shot("time-span-2")


def chassis_loss_closes_every_window(s, windows):
    # 10. Spectrum panes playing and a dialog open in other windows when the chassis goes.
    for n in (3, 4):
        s.raise_window(windows[n])
        s.click(FFT_ICON)
        assert wait_for(lambda: spectrum_pane_shown(s.grab()), 20, step=0.1), f"DataVis {n} shows its spectrum pane"
        s.click(FFT_PLAY)
    for n, icon in ((5, CHANNEL_ICON), (6, FILTER_ICON), (8, DENOISE_ICON), (9, AXIS_ICON)):
        s.raise_window(windows[n])
        before = s.grab()
        s.click(icon)
    # The clicks are handled in the order sent: the last dialog drawn, all are open.
    s.wait_still(AXIS_DIALOG, unlike=before)
    s.shot("before-chassis-loss")
    # The control centre's second step, over the windows, makes the simulated chassis go.
    s.raise_window(s.window)
    s.click(STEP_CLICK[1])
    s.wait_qml("Close windows")
    assert wait_for(lambda: not s.app.windows("^DataVis "), 30), s.app.windows("^DataVis ")
    # The log file is written behind the messages: wait for every window's line.
    def shutdowns():
        log = s.log()
        return {n: logged(log, f"DataVis{n}", "Shutdown") for n in windows}
    wait_for(lambda: all(shutdowns().values()), 30)
    assert shutdowns() == {n: 1 for n in windows}
    assert s.app.proc.poll() is None, "the application runs on"
    assert "TypeError" not in s.app.stdout(), s.app.stdout()[-3000:]

    # Connected again as an operator does, the first window is "DataVis 1".
    s.wait_qml("Enable connect")
    s.wait_pixel(CONNECT_ONLY, rgb(BODY), timeout=30)
    deadline = time.monotonic() + 60
    while not close(s.pixel(FIRST_ROW), rgb(ROW)):
        assert time.monotonic() < deadline, "the system was not rediscovered"
        s.click(REFRESH)
    s.click(FIRST_ROW)
    s.click(CONNECT)
    s.wait_pixel(VEIL_POINT, rgb(BODY), timeout=30)
    s.click(DATA_VIS)
    assert s.app.wait_window("^DataVis 1$", timeout=30), s.app.windows("^DataVis ")
