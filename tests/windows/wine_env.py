"""The wine prefix the Windows tests share: made once, quiet, with the fonts
a Windows machine has (the Debian ones under the Windows names)."""

import os
import pathlib
import shutil
import subprocess

# Debian's fonts standing in for Microsoft YaHei and Segoe UI Symbol.
STAND_IN_FONTS = {
    "msyh.ttc": "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "seguisym.ttf": "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf",
}


def wine_environment(prefix: pathlib.Path) -> dict:
    env = dict(os.environ)
    env.update(WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEARCH="win64",
               # No prompts to install Mono or Gecko.
               WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("SPDLOG_LEVEL", None)
    env.pop("TALVOR_FONT", None)
    if not (prefix / "system.reg").exists():
        prefix.mkdir(parents=True, exist_ok=True)
        subprocess.run(["wineboot", "--init"], env=env, check=True, capture_output=True, timeout=600)
        subprocess.run(["wineserver", "--wait"], env=env, check=False, timeout=600)
    fonts = prefix / "drive_c" / "windows" / "Fonts"
    fonts.mkdir(parents=True, exist_ok=True)
    for name, source in STAND_IN_FONTS.items():
        if not (fonts / name).exists() and pathlib.Path(source).exists():
            shutil.copy(source, fonts / name)
    return env


def windows_path(path) -> str:
    """The path as a Windows program sees it: wine's Z: drive is the root folder."""
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def end_session(env: dict, xvfb: subprocess.Popen, root: pathlib.Path) -> None:
    """Stops wine and the virtual display of a test and removes its folder."""
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    xvfb.terminate()
    try:
        xvfb.wait(timeout=10)
    except subprocess.TimeoutExpired:
        xvfb.kill()
    shutil.rmtree(root, ignore_errors=True)
