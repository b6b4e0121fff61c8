#!/usr/bin/python3
"""Desktop smoke test: the real talvor binary on a virtual X display.

Starts Xvfb, runs the program in a fresh folder holding a link to assets/,
waits for its window, checks size and title, screenshots the welcome page,
clicks the first mode of the mode list, screenshots again, asks the window to
close as a window manager would (WM_DELETE_WINDOW) and checks the exit status
and log/server.log. Screenshots and the log are kept in --out.
"""

import argparse
import ctypes
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 860, 600
TITLE_START = "Talvor-Excel"
# The first entry of the mode list ("多薄提取为单薄"), in window coordinates:
# below the menu bar and the "功能列表" heading, inside the 150-point panel.
FIRST_MODE = (75, 113)


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    fail(f"timed out waiting for {what}")


def run(env, *args):
    return subprocess.run(list(args), env=env, capture_output=True, text=True)


def start_xvfb(screen="1280x800x24"):
    """Starts Xvfb on the first display number it can take; returns (display, process)."""
    for number in range(90, 200):
        if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        display = f":{number}"
        # -noreset: by default Xvfb resets when its last client leaves, and a
        # connection made during the reset (right after the probe) fails.
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        env = dict(os.environ, DISPLAY=display)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and xvfb.poll() is None:
            if run(env, "xdpyinfo").returncode == 0:
                return display, xvfb
            time.sleep(0.1)
        # Taken by another server started at the same moment, or too slow: next number.
        if xvfb.poll() is None:
            xvfb.kill()
        xvfb.wait()
    fail("could not start Xvfb on any display")


def close_window(display, window):
    """Sends WM_DELETE_WINDOW, the message a window manager sends for the close button."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        fail(f"cannot open display {display}")
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = window
    event.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
    event.data[1] = 0  # CurrentTime
    x11.XSendEvent(connection, window, 0, 0, ctypes.byref(event))
    x11.XFlush(connection)
    x11.XCloseDisplay(connection)


def check_missing_font(program, env, out):
    """Without its font the program must not keep a window open: it exits
    with a failure status and says why."""
    workdir = pathlib.Path(tempfile.mkdtemp(prefix="talvor-nofont-"))
    try:
        missing = "/nonexistent/talvor/msyh.ttc"
        try:
            result = subprocess.run([program], cwd=workdir, env=dict(env, TALVOR_FONT=missing),
                                    capture_output=True, text=True, timeout=30)
        except subprocess.TimeoutExpired:
            fail("talvor kept running without its font")
        (out / "missing-font-stderr.txt").write_text(result.stderr)
        if result.returncode == 0:
            fail("talvor exited with status 0 without its font")
        expected = f"Failed to load system font: {missing}: No such file or directory"
        if expected not in result.stderr:
            fail(f"the error does not say {expected!r}: {result.stderr!r}")
        log = (workdir / "log" / "server.log").read_text(encoding="utf-8")
        if expected not in log:
            fail("the font failure is not in log/server.log")
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    out = pathlib.Path(args.out)
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    display, xvfb = start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    env.pop("SPDLOG_LEVEL", None)
    workdir = pathlib.Path(tempfile.mkdtemp(prefix="talvor-smoke-"))
    # The remembered settings go to the test's folder: the user's own would size the window otherwise.
    env["XDG_CONFIG_HOME"] = str(workdir / "config")
    program = None
    try:
        (workdir / "assets").symlink_to(pathlib.Path(args.assets).resolve())
        with open(out / "stdout.txt", "w") as stdout, open(out / "stderr.txt", "w") as stderr:
            program = subprocess.Popen([args.program], cwd=workdir, env=env, stdout=stdout, stderr=stderr)

        def window_id():
            if program.poll() is not None:
                fail(f"talvor exited early with status {program.returncode}: "
                     f"{(out / 'stderr.txt').read_text()}")
            found = run(env, "xdotool", "search", "--onlyvisible", "--name", f"^{TITLE_START}").stdout.split()
            return int(found[0]) if found else None

        window = wait_for(window_id, 30, "the talvor window")
        geometry = dict(line.split("=", 1) for line in
                        run(env, "xdotool", "getwindowgeometry", "--shell", str(window)).stdout.split())
        if (int(geometry["WIDTH"]), int(geometry["HEIGHT"])) != (WIDTH, HEIGHT):
            fail(f"window is {geometry['WIDTH']} x {geometry['HEIGHT']}, expected {WIDTH} x {HEIGHT}")
        title = run(env, "xdotool", "getwindowname", str(window)).stdout.rstrip("\n")
        if not title.startswith(TITLE_START):
            fail(f"window title {title!r} does not start with {TITLE_START!r}")
        print(f"window {window}: {WIDTH} x {HEIGHT}, title {title!r} ({len(title.encode())} bytes)")

        log = workdir / "log" / "server.log"
        log_text = lambda: log.read_text(encoding="utf-8") if log.exists() else ""
        wait_for(lambda: "set theme to light mode" in log_text(), 15, "the first frame")
        time.sleep(0.5)
        run(env, "import", "-window", "root", str(out / "1-welcome.png"))

        x, y = FIRST_MODE
        run(env, "xdotool", "mousemove", "--window", str(window), str(x), str(y))
        time.sleep(0.2)
        run(env, "xdotool", "click", "1")
        wait_for(lambda: "select function: MultiToSingleBook" in log_text(), 15,
                 "\"select function: MultiToSingleBook\" in log/server.log")
        time.sleep(0.5)
        run(env, "import", "-window", "root", str(out / "2-multi-to-single-book.png"))

        close_window(display, window)
        try:
            status = program.wait(timeout=20)
        except subprocess.TimeoutExpired:
            fail("talvor did not exit after its window was closed")
        if status != 0:
            fail(f"talvor exited with status {status}: {(out / 'stderr.txt').read_text()}")
        text = log_text()
        shutil.copy(log, out / "server.log")
        for line in ("start program", "select function: MultiToSingleBook"):
            if line not in text:
                fail(f"log/server.log lacks {line!r}")
        # The window's size is remembered for the next start, in the configuration folder.
        settings = (workdir / "config" / "talvor" / "settings.ini")
        if not settings.exists() or f"window.width = {WIDTH}\n" not in settings.read_text(encoding="utf-8"):
            fail("the window's size was not remembered in $XDG_CONFIG_HOME/talvor/settings.ini")
        leftovers = sorted(p.name for p in workdir.iterdir() if p.name not in ("assets", "log", "config"))
        if leftovers:
            fail(f"talvor wrote files besides its log: {leftovers}")
        check_missing_font(args.program, env, out)
        print(f"passed; screenshots in {out}")
    finally:
        if program is not None and program.poll() is None:
            program.kill()
            program.wait()
        xvfb.terminate()
        try:
            xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            xvfb.kill()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
