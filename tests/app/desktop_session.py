"""A real talvor window on a virtual display, driven as a person would.

The program runs in a fresh folder with assets/ linked in, a stand-in zenity
first on PATH that answers each file dialog from a script, and TALVOR_UI_PROBE
set, so the test learns where each named widget was drawn and clicks it with
xdotool. Screenshots of each step go to the output folder.
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import window_smoke  # noqa: E402

fail = window_smoke.fail
wait_for = window_smoke.wait_for

# The stand-in zenity: answers come from $TALVOR_ZENITY_ANSWERS, one line per
# dialog, paths separated by tabs; "cancel" answers as a cancelled dialog.
# Every call's arguments are appended to $TALVOR_ZENITY_CALLS.
ZENITY = r'''#!/usr/bin/python3
import os, sys
answers = os.environ["TALVOR_ZENITY_ANSWERS"]
with open(os.environ["TALVOR_ZENITY_CALLS"], "a", encoding="utf-8") as calls:
    calls.write("\x1f".join(sys.argv[1:]) + "\n")
with open(answers, encoding="utf-8") as f:
    lines = f.read().splitlines()
if not lines:
    sys.exit(1)
answer, rest = lines[0], lines[1:]
with open(answers, "w", encoding="utf-8") as f:
    f.write("".join(line + "\n" for line in rest))
if answer == "cancel":
    sys.exit(1)
sys.stdout.write("\x1e".join(answer.split("\t")) + "\n")
'''

# The stand-in desktop opener (xdg-open): each call's arguments are appended
# to $TALVOR_OPENER_CALLS, one line per call, separated by \x1f.
OPENER = r'''#!/usr/bin/python3
import os, sys
with open(os.environ["TALVOR_OPENER_CALLS"], "a", encoding="utf-8") as calls:
    calls.write("\x1f".join(sys.argv[1:]) + "\n")
'''


def write_books(folder, sheet_title, name_stem, books):
    """Saves one workbook per list of rows, named <name_stem><n>.xlsx (n from 1)
    in a new `folder`, each with one sheet `sheet_title`; returns their paths."""
    import openpyxl
    folder.mkdir(parents=True)
    paths = []
    for number, rows in enumerate(books, start=1):
        book = openpyxl.Workbook()
        sheet = book.active
        sheet.title = sheet_title
        for row in rows:
            sheet.append(row)
        path = folder / f"{name_stem}{number}.xlsx"
        book.save(path)
        paths.append(path)
    return paths


def narrow_columns(page_name, widgets, tables=()):
    """Lines naming each preview column of `widgets` (a page's, as Session.widgets
    gives them) drawn narrower than its name, and each of `tables` the page did
    not show. The tables report each column as "column <table> <name>" (the
    room the cell gives its name) and "column text <table> <name>" (the room
    the name needs): a table that first shows after a background read and gets
    no frames to fit its columns stays a few pixels wide."""
    faults = []
    checked = set()
    for label, (_, x0, _, x1, _) in widgets.items():
        if not label.startswith("column text "):
            continue
        table, name = label[len("column text "):].split(" ", 1)
        cell = widgets.get(f"column {table} {name}")
        if cell is None:
            faults.append(f"{page_name}: the column {name!r} of {table} has no cell")
            continue
        checked.add(table)
        # The probe rounds to whole pixels.
        if cell[3] - cell[1] < x1 - x0 - 1:
            faults.append(f"{page_name}: the column {name!r} of {table} is {cell[3] - cell[1]:g} pixels wide, "
                          f"its name {x1 - x0:g}")
    faults += [f"{page_name}: no column of {table} shown" for table in tables if table not in checked]
    return faults


def desktop_arguments():
    """The options every desktop test takes: the program, talvor-cli, the
    assets folder and the folder for screenshots."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--out", required=True)
    return parser.parse_args()


def set_display_dpi(env, dpi):
    """Sets the X resource Xft.dpi on the display's root window, where desktops
    keep the user's scaling and GLFW reads the content scale from (dpi / 96).
    Programs read it when they connect: set it before starting one."""
    result = window_smoke.run(env, "xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                              f"Xft.dpi:\t{dpi}\n")
    if result.returncode != 0:
        fail(f"cannot set Xft.dpi to {dpi}: {result.stderr}")


class Session:
    def __init__(self, program, assets, out, config_home=None, screen="1280x800x24", dpi=None):
        """`config_home`: the remembered settings' folder, to share it between
        two starts; by default one of the session's own. `dpi`: the display's
        Xft.dpi (144 for a content scale of 1.5); none leaves X's default, 96."""
        self.out = pathlib.Path(out)
        shutil.rmtree(self.out, ignore_errors=True)
        self.out.mkdir(parents=True)
        self.workdir = pathlib.Path(tempfile.mkdtemp(prefix="talvor-desktop-"))
        (self.workdir / "assets").symlink_to(pathlib.Path(assets).resolve())
        bin_dir = self.workdir / "bin"
        bin_dir.mkdir()
        zenity = bin_dir / "zenity"
        zenity.write_text(ZENITY)
        zenity.chmod(0o755)
        opener = bin_dir / "xdg-open"
        opener.write_text(OPENER)
        opener.chmod(0o755)
        self.opener_log = self.workdir / "opener-calls.txt"
        self.answers = self.workdir / "zenity-answers.txt"
        self.answers.write_text("")
        self.calls = self.workdir / "zenity-calls.txt"
        self.probe = self.workdir / "probe.txt"
        self.display, self.xvfb = window_smoke.start_xvfb(screen)
        self.env = dict(os.environ, DISPLAY=self.display, PATH=f"{bin_dir}:{os.environ.get('PATH', '')}",
                        TALVOR_ZENITY_ANSWERS=str(self.answers), TALVOR_ZENITY_CALLS=str(self.calls),
                        TALVOR_UI_PROBE=str(self.probe), TALVOR_OPENER_CALLS=str(self.opener_log),
                        # The remembered settings stay in the session's folder, out of the user's.
                        XDG_CONFIG_HOME=str(config_home or self.workdir / "config"))
        self.env.pop("SPDLOG_LEVEL", None)
        if dpi is not None:
            set_display_dpi(self.env, dpi)
        self.shots = 0
        self.stdout = open(self.out / "stdout.txt", "w")
        self.stderr = open(self.out / "stderr.txt", "w")
        self.program = subprocess.Popen([program], cwd=self.workdir, env=self.env, stdout=self.stdout,
                                        stderr=self.stderr)
        self.window = wait_for(self._window_id, 30, "the talvor window")
        wait_for(lambda: self.widget("功能列表") is not None or self.widget("多薄提取为单薄"), 15, "the first frame")

    def _window_id(self):
        if self.program.poll() is not None:
            fail(f"talvor exited early with status {self.program.returncode}: {(self.out / 'stderr.txt').read_text()}")
        found = window_smoke.run(self.env, "xdotool", "search", "--onlyvisible", "--name",
                                 f"^{window_smoke.TITLE_START}").stdout.split()
        return int(found[0]) if found else None

    def widgets(self):
        """label -> (enabled, x0, y0, x1, y1) of the last frame (the last widget of a label wins)."""
        found = {}
        try:
            text = self.probe.read_text(encoding="utf-8")
        except FileNotFoundError:
            return found
        for line in text.splitlines():
            parts = line.split(" ", 5)
            if len(parts) == 6:
                found[parts[5]] = (parts[0] == "1", *map(float, parts[1:5]))
        return found

    def widget(self, label):
        return self.widgets().get(label)

    def widget_starting(self, prefix):
        """The label of the last frame that starts with `prefix`, if any."""
        return next((label for label in self.widgets() if label.startswith(prefix)), None)

    def wait_widget(self, label, seconds=20, enabled=True):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            item = self.widget(label)
            if item and (item[0] or not enabled):
                return item
            time.sleep(0.1)
        self.screenshot("timed-out")
        (self.out / "probe-at-timeout.txt").write_text(self.probe.read_text(encoding="utf-8"), encoding="utf-8")
        fail(f"timed out waiting for the widget {label!r}")

    def settled_widget(self, label, seconds=20):
        """The widget once the window has stopped changing: a page drawn for the
        first time may still move in its next frames."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            before = self.probe.read_text(encoding="utf-8") if self.probe.exists() else ""
            time.sleep(0.3)
            after = self.probe.read_text(encoding="utf-8") if self.probe.exists() else ""
            if before == after:
                break
        return self.wait_widget(label, max(1.0, deadline - time.monotonic()))

    def click(self, label, seconds=20, settle=True):
        """Clicks the widget; without `settle` at once, for a control that
        shows only while a run changes the page."""
        _, x0, y0, x1, y1 = self.settled_widget(label, seconds) if settle else self.wait_widget(label, seconds)
        x, y = int((x0 + x1) / 2), int((y0 + y1) / 2)
        window_smoke.run(self.env, "xdotool", "mousemove", "--window", str(self.window), str(x), str(y))
        time.sleep(0.15)
        # A person holds the button for a moment; the frames in between see it down.
        window_smoke.run(self.env, "xdotool", "mousedown", "1")
        time.sleep(0.1)
        window_smoke.run(self.env, "xdotool", "mouseup", "1")
        time.sleep(0.3)

    def process(self, seconds=60):
        """Presses "开始处理" and waits for the run's outcome line; a failed run
        fails the test with the line the window shows."""
        self.click("开始处理")
        wait_for(lambda: self.widget_starting("处理完成") or self.widget_starting("处理失败: "), seconds,
                 "the run's outcome line")
        failed = self.widget_starting("处理失败: ")
        if failed:
            self.screenshot("run-failed")
            fail(f"the run failed: {failed}")
        return self.widget_starting("处理完成")

    def type_text(self, text):
        window_smoke.run(self.env, "xdotool", "type", "--delay", "20", text)
        time.sleep(0.3)

    def answer(self, *paths):
        """Queues the answer of the next file dialog."""
        with open(self.answers, "a", encoding="utf-8") as f:
            f.write("\t".join(str(p) for p in paths) + "\n")

    def screenshot(self, name):
        self.shots += 1
        time.sleep(0.3)
        # The root window, cropped to ours: importing the window itself takes
        # its focus away, and ImGui then ignores the pointer.
        geometry = dict(line.split("=", 1) for line in window_smoke.run(
            self.env, "xdotool", "getwindowgeometry", "--shell", str(self.window)).stdout.split())
        crop = f"{geometry['WIDTH']}x{geometry['HEIGHT']}+{geometry['X']}+{geometry['Y']}"
        window_smoke.run(self.env, "import", "-window", "root", "-crop", crop, "+repage",
                         str(self.out / f"{self.shots:02d}-{name}.png"))

    def log_text(self):
        log = self.workdir / "log" / "server.log"
        return log.read_text(encoding="utf-8") if log.exists() else ""

    def opener_calls(self):
        """The arguments of each call of the stand-in opener so far."""
        if not self.opener_log.exists():
            return []
        return [line.split("\x1f") for line in self.opener_log.read_text(encoding="utf-8").splitlines()]

    def ask_to_close(self):
        """The window manager's close button, without waiting for the program to end."""
        window_smoke.close_window(self.display, self.window)

    def close(self):
        """Closes the window as a window manager would; the exit status must be 0."""
        self.ask_to_close()
        self.wait_exit()

    def wait_exit(self):
        try:
            status = self.program.wait(timeout=60)
        except subprocess.TimeoutExpired:
            fail("talvor did not exit after its window was closed")
        if status != 0:
            fail(f"talvor exited with status {status}: {(self.out / 'stderr.txt').read_text()}")

    def finish(self):
        if self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        self.stdout.close()
        self.stderr.close()
        log = self.workdir / "log" / "server.log"
        if log.exists():
            shutil.copy(log, self.out / "server.log")
        self.xvfb.terminate()
        try:
            self.xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()
        shutil.rmtree(self.workdir, ignore_errors=True)
