#!/usr/bin/python3
"""talvor.exe from the zip, under wine on a virtual X display.

The zip is unpacked into a folder with a Chinese name and the program started
from another folder, which has no assets/: it must find its pictures beside
itself and write its log there. The window must have the title and size of
the native one, and the welcome page and the first mode's page (with the "🚧"
beyond U+FFFF) must look exactly as the native program draws them with the
same fonts, so no character is a box. Closing the window ends it with status 0.

Then the Windows file dialog: dialog_probe.exe opens the program's open-files
dialog in a Chinese folder; choosing a file returns its full path as UTF-8,
pressing Escape returns nothing chosen.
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
from window_smoke import FIRST_MODE, HEIGHT, TITLE_START, WIDTH, close_window, fail, run, start_xvfb, wait_for  # noqa: E402

from wine_env import end_session, wine_environment, windows_path  # noqa: E402

# Pixels that may differ between the native and the wine screenshot (0.1 %).
TOLERANCE = WIDTH * HEIGHT // 1000


def session(command, cwd, log, env, out, name):
    """Runs the program until its window is closed; returns the two screenshots."""
    with open(out / f"{name}-stdout.txt", "w") as stdout, open(out / f"{name}-stderr.txt", "w") as stderr:
        program = subprocess.Popen(command, cwd=cwd, env=env, stdout=stdout, stderr=stderr)
    try:
        def window_id():
            if program.poll() is not None:
                fail(f"{name}: exited early with status {program.returncode}: "
                     f"{(out / f'{name}-stderr.txt').read_text(errors='replace')}")
            found = run(env, "xdotool", "search", "--onlyvisible", "--name", f"^{TITLE_START}").stdout.split()
            return int(found[0]) if found else None

        window = wait_for(window_id, 120, f"the {name} window")
        geometry = dict(line.split("=", 1) for line in
                        run(env, "xdotool", "getwindowgeometry", "--shell", str(window)).stdout.split())
        if (int(geometry["WIDTH"]), int(geometry["HEIGHT"])) != (WIDTH, HEIGHT):
            fail(f"{name}: window is {geometry['WIDTH']} x {geometry['HEIGHT']}, expected {WIDTH} x {HEIGHT}")
        title = run(env, "xdotool", "getwindowname", str(window)).stdout.rstrip("\n")
        log_text = lambda: log.read_text(encoding="utf-8") if log.exists() else ""
        wait_for(lambda: "set theme to light mode" in log_text(), 60, f"the {name} first frame")
        time.sleep(1.0)
        shots = [out / f"{name}-1-welcome.png", out / f"{name}-2-multi-to-single-book.png"]
        run(env, "import", "-window", str(window), str(shots[0]))
        run(env, "xdotool", "mousemove", "--window", str(window), str(FIRST_MODE[0]), str(FIRST_MODE[1]))
        time.sleep(0.3)
        run(env, "xdotool", "click", "1")
        wait_for(lambda: "select function: MultiToSingleBook" in log_text(), 60, f"the {name} mode page")
        time.sleep(1.0)
        run(env, "import", "-window", str(window), str(shots[1]))
        close_window(env["DISPLAY"], window)
        try:
            status = program.wait(timeout=60)
        except subprocess.TimeoutExpired:
            fail(f"{name}: did not exit after its window was closed")
        if status != 0:
            fail(f"{name}: exited with status {status}")
        return title, shots
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


def differing_pixels(a, b, diff):
    result = subprocess.run(["compare", "-metric", "AE", "-fuzz", "2%", str(a), str(b), str(diff)],
                            capture_output=True, text=True)
    try:
        return int(float(result.stderr.split()[0]))
    except (IndexError, ValueError):
        fail(f"cannot compare {a.name} with {b.name}: {result.stderr}")


def colours(image):
    return int(subprocess.run(["identify", "-format", "%k", str(image)], capture_output=True, text=True).stdout or 0)


def check_window(native_program, package_zip, assets, env, out, root):
    # The native reference, run as the native smoke test runs it.
    native_dir = root / "native"
    native_dir.mkdir()
    (native_dir / "assets").symlink_to(pathlib.Path(assets).resolve())
    native_env = dict(env)
    native_env.pop("WINEPREFIX", None)
    # The remembered settings stay in the test's folder, out of the user's.
    native_env["XDG_CONFIG_HOME"] = str(root / "config")
    _, native_shots = session([native_program], native_dir, native_dir / "log" / "server.log", native_env, out,
                              "native")

    unpacked = root / "解压 目录"
    with zipfile.ZipFile(package_zip) as archive:
        archive.extractall(unpacked)
    (program_dir,) = [p for p in unpacked.iterdir() if p.is_dir()]
    elsewhere = root / "别处"
    elsewhere.mkdir()
    title, wine_shots = session(["wine", windows_path(program_dir / "talvor.exe")], elsewhere,
                                program_dir / "log" / "server.log", env, out, "wine")
    if title != "Talvor-Excel表格合并助手":
        fail(f"window title {title!r}")
    if any(elsewhere.iterdir()):
        fail(f"talvor.exe wrote into the folder it was started from: {sorted(p.name for p in elsewhere.iterdir())}")
    log = (program_dir / "log" / "server.log").read_text(encoding="utf-8")
    for line in ("start program", "select function: MultiToSingleBook"):
        if line not in log:
            fail(f"the log beside talvor.exe lacks {line!r}")
    for native, wine in zip(native_shots, wine_shots):
        if colours(wine) < 16:
            fail(f"{wine.name} is nearly blank")
        differing = differing_pixels(native, wine, out / f"diff-{wine.name}")
        if differing > TOLERANCE:
            fail(f"{wine.name} differs from the native drawing in {differing} pixels (see diff-{wine.name})")
        print(f"{wine.name}: {differing} pixels differ from the native drawing")
    print(f"talvor.exe: window {WIDTH} x {HEIGHT}, title {title!r}, closed with status 0")


def check_dialog(probe, env, out, root):
    folder = root / "工作簿 文件夹"
    folder.mkdir()
    shutil.copy(pathlib.Path(__file__).resolve().parent.parent / "fixtures" / "grid_10x10.xlsx", folder / "shop-1.xlsx")
    for action, keys, expected in (
            ("choose", ["type:shop-1.xlsx", "key:Return"], f"picked\t{windows_path(folder / 'shop-1.xlsx')}\n"),
            ("cancel", ["key:Escape"], "cancelled\n")):
        program = subprocess.Popen(["wine", probe, windows_path(folder)], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        try:
            def dialog_window():
                if program.poll() is not None:
                    fail(f"dialog_probe ({action}) exited early: {program.stderr.read().decode(errors='replace')}")
                found = run(env, "xdotool", "search", "--onlyvisible", "--name", "^选择工作簿$").stdout.split()
                return int(found[0]) if found else None

            window = wait_for(dialog_window, 120, f"the open dialog ({action})")
            time.sleep(1.5)
            run(env, "import", "-window", str(window), str(out / f"dialog-{action}.png"))
            run(env, "xdotool", "windowfocus", str(window))
            for key in keys:
                kind, value = key.split(":", 1)
                run(env, "xdotool", kind, "--window", str(window), value) if kind == "key" else \
                    run(env, "xdotool", "type", "--delay", "50", value)
                time.sleep(0.3)
            stdout, stderr = program.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            fail(f"the open dialog ({action}) did not return")
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
        text = stdout.decode("utf-8", errors="replace")
        if program.returncode != 0 or text != expected:
            fail(f"dialog ({action}): status {program.returncode}, printed {text!r}, expected {expected!r}; "
                 f"{stderr.decode(errors='replace')}")
        print(f"open dialog ({action}): {text.strip()!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--native-program", required=True)
    parser.add_argument("--zip", required=True)
    parser.add_argument("--dialog-probe", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    out = pathlib.Path(args.out)
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    display, xvfb = start_xvfb()
    env = wine_environment(pathlib.Path(args.prefix))
    env["DISPLAY"] = display
    root = pathlib.Path(tempfile.mkdtemp(prefix="talvor-wine-window-"))
    try:
        check_window(str(pathlib.Path(args.native_program).resolve()), args.zip, args.assets, env, out, root)
        check_dialog(windows_path(args.dialog_probe), env, out, root)
        print(f"passed; screenshots in {out}")
    finally:
        end_session(env, xvfb, root)


if __name__ == "__main__":
    main()
