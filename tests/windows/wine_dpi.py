#!/usr/bin/python3
"""talvor.exe at 96 and at 144 DPI under wine (Windows' 100 % and 150 %).

Wine takes the display's DPI from HKCU\\Control Panel\\Desktop\\LogPixels. The
program is started once at each setting on a virtual display; the window must
come up 1.5 times as big at 144, and the mode list's first entry
("多薄提取为单薄") must be drawn 1.5 times as tall: its row (from the probe file
the program writes) and the ink of its text, measured in the screenshot. Text
drawn from a bigger font keeps hard edges; the same text stretched from a
96-DPI bitmap (what an unaware program gets) would not, so the screenshot at
144 must hold as much near-black ink per glyph height as the one at 96.

The setting is put back to 96 afterwards, for the other tests of the prefix.
"""

import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "app"))
from window_smoke import HEIGHT, TITLE_START, WIDTH, close_window, fail, run, start_xvfb, wait_for  # noqa: E402

from wine_env import end_session, wine_environment, windows_path  # noqa: E402

LABEL = "多薄提取为单薄"
DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
# How far a measured ratio may be from 1.5: a pixel of rounding at each edge
# of a 14-pixel glyph.
RATIO_TOLERANCE = 0.15


def set_log_pixels(env, dpi):
    result = run(env, "wine", "reg", "add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
    if result.returncode != 0:
        fail(f"cannot set LogPixels to {dpi}: {result.stderr}")
    # Every program of the prefix reads it when it starts: let the change settle first.
    subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=120)


def probe_rect(probe, label):
    try:
        text = probe.read_text(encoding="utf-8")
    except FileNotFoundError:
        return None
    for line in text.splitlines():
        parts = line.split(" ", 5)
        if len(parts) == 6 and parts[5] == label:
            return tuple(float(v) for v in parts[1:5])
    return None


def grey_pixels(image, x0, y0, x1, y1):
    """The pixels of a part of the screenshot as rows of 0-255 grey values."""
    width, height = int(x1 - x0), int(y1 - y0)
    data = subprocess.run(["convert", str(image), "-crop", f"{width}x{height}+{int(x0)}+{int(y0)}", "+repage",
                           "-colorspace", "gray", "-depth", "8", "gray:-"], capture_output=True, check=True).stdout
    if len(data) != width * height:
        fail(f"cropping {image.name}: {len(data)} bytes for {width} x {height}")
    return [data[row * width:(row + 1) * width] for row in range(height)]


def ink(rows):
    """(height of the rows holding dark pixels, share of dark pixels that are near black)."""
    dark_rows = [i for i, row in enumerate(rows) if any(v < 128 for v in row)]
    if not dark_rows:
        return 0, 0.0
    dark = sum(1 for row in rows for v in row if v < 128)
    black = sum(1 for row in rows for v in row if v < 64)
    return dark_rows[-1] - dark_rows[0] + 1, black / dark


def session(program_dir, env, out, dpi, root):
    set_log_pixels(env, dpi)
    probe = root / f"probe-{dpi}.txt"
    run_env = dict(env, TALVOR_UI_PROBE=windows_path(probe))
    elsewhere = root / f"started-{dpi}"
    elsewhere.mkdir()
    log = program_dir / "log" / "server.log"
    log_start = log.stat().st_size if log.exists() else 0
    with open(out / f"{dpi}-stderr.txt", "w") as stderr:
        program = subprocess.Popen(["wine", windows_path(program_dir / "talvor.exe")], cwd=elsewhere, env=run_env,
                                   stdout=subprocess.DEVNULL, stderr=stderr)
    try:
        def window_id():
            if program.poll() is not None:
                fail(f"{dpi} DPI: exited early with status {program.returncode}")
            found = run(env, "xdotool", "search", "--onlyvisible", "--name", f"^{TITLE_START}").stdout.split()
            return int(found[0]) if found else None

        window = wait_for(window_id, 120, f"the window at {dpi} DPI")
        rect = wait_for(lambda: probe_rect(probe, LABEL), 120, f"{LABEL} drawn at {dpi} DPI")
        log_text = lambda: log.read_text(encoding="utf-8", errors="replace")[log_start:] if log.exists() else ""
        wait_for(lambda: "set theme to light mode" in log_text(), 60, f"the first frame at {dpi} DPI")
        # The frames after the first settle the layout; the probe is rewritten
        # only when a frame's widgets move, so a stable rectangle means a settled page.
        time.sleep(1.0)
        rect = wait_for(lambda: probe_rect(probe, LABEL), 10, f"{LABEL} drawn at {dpi} DPI")
        geometry = dict(line.split("=", 1) for line in
                        run(env, "xdotool", "getwindowgeometry", "--shell", str(window)).stdout.split())
        shot = out / f"{dpi}dpi-welcome.png"
        run(env, "import", "-window", str(window), str(shot))
        scale_lines = [line for line in log_text().splitlines() if "display content scale" in line]
        close_window(env["DISPLAY"], window)
        try:
            program.wait(timeout=60)
        except subprocess.TimeoutExpired:
            fail(f"{dpi} DPI: did not exit after its window was closed")
        return (int(geometry["WIDTH"]), int(geometry["HEIGHT"])), rect, shot, scale_lines
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    out = pathlib.Path(args.out)
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    # Room for the window at 150 %.
    display, xvfb = start_xvfb("1920x1200x24")
    env = wine_environment(pathlib.Path(args.prefix))
    env["DISPLAY"] = display
    root = pathlib.Path(tempfile.mkdtemp(prefix="talvor-wine-dpi-"))
    try:
        with zipfile.ZipFile(args.zip) as archive:
            archive.extractall(root / "unpacked")
        (program_dir,) = [p for p in (root / "unpacked").iterdir() if p.is_dir()]
        measured = {}
        for dpi in (96, 144):
            size, rect, shot, scale_lines = session(program_dir, env, out, dpi, root)
            x0, y0, x1, y1 = rect
            # The text, right of the icon: the row's last three fifths.
            text_part = grey_pixels(shot, x0 + (x1 - x0) * 0.4, y0, x1, y1)
            ink_height, black_share = ink(text_part)
            measured[dpi] = dict(size=size, row=y1 - y0, ink=ink_height, black=black_share)
            print(f"{dpi} DPI: window {size[0]} x {size[1]}, row of {LABEL!r} {y1 - y0:.0f} px, "
                  f"text ink {ink_height} px tall, {black_share:.0%} of its dark pixels near black; "
                  f"log: {scale_lines[-1].split(': ', 1)[-1] if scale_lines else 'no content scale line'}")
        plain, scaled = measured[96], measured[144]
        if plain["size"] != (WIDTH, HEIGHT):
            fail(f"at 96 DPI the window is {plain['size']}, expected {(WIDTH, HEIGHT)}")
        if scaled["size"] != (round(WIDTH * 1.5), round(HEIGHT * 1.5)):
            fail(f"at 144 DPI the window is {scaled['size']}, expected {(round(WIDTH * 1.5), round(HEIGHT * 1.5))}")
        if plain["ink"] < 8:
            fail(f"at 96 DPI the text of {LABEL!r} is {plain['ink']} px tall: nothing measurable was drawn")
        for what in ("row", "ink"):
            ratio = scaled[what] / plain[what]
            print(f"{what}: 144 DPI / 96 DPI = {ratio:.3f}")
            if abs(ratio - 1.5) > RATIO_TOLERANCE:
                fail(f"the {what} of {LABEL!r} is {ratio:.3f} times as tall at 144 DPI as at 96, expected 1.5")
        # A stretched bitmap turns hard edges into grey: far fewer near-black pixels.
        if scaled["black"] < plain["black"] * 0.8:
            fail(f"the text at 144 DPI is blurred: {scaled['black']:.0%} of its dark pixels near black, "
                 f"{plain['black']:.0%} at 96")
        print(f"passed; screenshots in {out}")
    finally:
        set_log_pixels(env, 96)
        end_session(env, xvfb, root)


if __name__ == "__main__":
    main()
