#!/usr/bin/python3
"""Desktop test of a failed run's line in the processing log: the real talvor
on Xvfb, a stand-in zenity, one good workbook and one damaged file with a long
Chinese name. The failure's line must wrap within the log (never run past the
window's edge), and both ways of copying it (Ctrl+C on the selected line, the
context menu "复制") must put the whole line on the clipboard."""

import pathlib
import subprocess
import sys
import time

import openpyxl

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import window_smoke  # noqa: E402
from desktop_session import Session, desktop_arguments, fail, wait_for  # noqa: E402

LONG_NAME = "二〇二四年第一季度华东区各门店销售汇总表（含退货、折扣与赠品明细，财务部最终核对版）.xlsx"


def clipboard(session):
    result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=session.env, capture_output=True,
                            timeout=10)
    return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else ""


def clipboard_within(session, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        text = clipboard(session)
        if text:
            return text
        time.sleep(0.1)
    return None


def press_on(session, label, button):
    _, x0, y0, x1, y1 = session.settled_widget(label)
    window_smoke.run(session.env, "xdotool", "mousemove", "--window", str(session.window),
                     str(int((x0 + x1) / 2)), str(int((y0 + y1) / 2)))
    time.sleep(0.15)
    window_smoke.run(session.env, "xdotool", "mousedown", str(button))
    time.sleep(0.1)
    window_smoke.run(session.env, "xdotool", "mouseup", str(button))
    time.sleep(0.3)


def main():
    args = desktop_arguments()
    session = Session(args.program, args.assets, args.out)
    try:
        folder = session.workdir / "报表"
        folder.mkdir()
        good = folder / "门店1.xlsx"
        book = openpyxl.Workbook()
        book.active.append(["商品", "数量"])
        book.save(good)
        bad = folder / LONG_NAME
        bad.write_bytes(b"PK\x03\x04 cut short")

        session.click("多薄提取为单薄")
        session.click("开始")
        session.answer(good, bad)
        session.click("选择源文件")
        session.wait_widget("已选择 2 个文件")
        session.click("下一步")
        # The options step between the files and the output: left as it is.
        session.wait_widget("##header_rows")
        session.click("下一步")
        session.wait_widget(str(folder / "output.xlsx"))
        session.click("下一步")
        session.click("开始处理")
        line = wait_for(lambda: session.widget_starting("处理失败: "), 60, "the failure's line")
        expected = f"处理失败: 文件“{LONG_NAME}”不是有效的 Excel 文件，可能已损坏或不是 .xlsx 格式"
        if not line.startswith(expected):
            fail(f"the failure's line is {line!r}")
        if "（技术信息: " not in line or str(bad) not in line:
            fail(f"the technical chain with the file's path does not follow the line: {line!r}")
        session.screenshot("failure-wrapped")

        # Wrapped: as wide as the log at most, and several lines high.
        _, x0, y0, x1, y1 = session.settled_widget(line)
        width = int(window_smoke.run(session.env, "xdotool", "getwindowgeometry", "--shell",
                                     str(session.window)).stdout.split("WIDTH=")[1].split()[0])
        if x1 > width:
            fail(f"the failure's line runs to x={x1}, past the window's width {width}")
        if y1 - y0 < 60:
            fail(f"the failure's line is {y1 - y0} points high: it does not wrap")

        # A copied line is "<time>: <message>", as in the log file.
        # On a loaded machine a click or a key can be lost between the X server
        # and a frame: select and press again, up to three times.
        seen = None
        for _ in range(3):
            press_on(session, line, 1)
            # Held as a person holds them: the frames see Ctrl down while C goes down.
            window_smoke.run(session.env, "xdotool", "keydown", "ctrl")
            time.sleep(0.15)
            window_smoke.run(session.env, "xdotool", "keydown", "c")
            time.sleep(0.15)
            window_smoke.run(session.env, "xdotool", "keyup", "c")
            time.sleep(0.1)
            window_smoke.run(session.env, "xdotool", "keyup", "ctrl")
            time.sleep(0.3)
            seen = clipboard_within(session, 10)
            if seen:
                break
        if not seen:
            fail("the clipboard stayed empty after three clicks on the line and Ctrl+C")
        if not seen.endswith(": " + line) or not seen.startswith("20"):
            fail(f"Ctrl+C copied {seen!r}")

        # Something else on the clipboard, then the context menu's "复制".
        subprocess.run(["xclip", "-selection", "clipboard"], input=b"other", env=session.env, timeout=10)
        wait_for(lambda: clipboard(session) == "other" or None, 10, "the clipboard to hold another text")
        press_on(session, line, 3)
        session.wait_widget("复制")
        session.screenshot("context-menu")
        session.click("复制")
        seen = wait_for(lambda: (clipboard(session) != "other" and clipboard(session)) or None, 10,
                        "the clipboard after 复制")
        if not seen.endswith(": " + line):
            fail(f"复制 copied {seen!r}")
        session.close()
    finally:
        session.finish()
    print("ok")


if __name__ == "__main__":
    main()
