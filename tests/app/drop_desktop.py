#!/usr/bin/python3
"""Desktop test of drag and drop: the real talvor on Xvfb takes a folder and a
file dropped by a real XDND drop (tests/app/xdnd.py) on the file step of
"多薄提取为单薄": the folder's workbooks sorted by name, other files left out
and counted; a drop on the greeting gets the line that names the file step."""

import pathlib
import sys

import openpyxl

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import window_smoke  # noqa: E402
import xdnd  # noqa: E402
from desktop_session import Session, desktop_arguments, fail, wait_for  # noqa: E402


def drop_at_centre(session, paths):
    geometry = dict(line.split("=", 1) for line in window_smoke.run(
        session.env, "xdotool", "getwindowgeometry", "--shell", str(session.window)).stdout.split())
    x = int(geometry["X"]) + int(geometry["WIDTH"]) // 2
    y = int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2
    if not xdnd.drop(session.display, session.window, x, y, paths):
        fail("the window did not take the drop")


def main():
    args = desktop_arguments()
    session = Session(args.program, args.assets, args.out)
    try:
        folder = session.workdir / "门店 数据"
        (folder / "旧的").mkdir(parents=True)
        for name in ("门店2.xlsx", "门店1.xlsx"):
            book = openpyxl.Workbook()
            book.active.append(["商品", "数量"])
            book.save(folder / name)
        (folder / "说明.docx").write_bytes(b"x")
        single = session.workdir / "另一个 文件.xlsx"
        openpyxl.Workbook().save(single)

        session.click("多薄提取为单薄")
        session.wait_widget("开始")
        drop_at_centre(session, [single])
        notice = "拖入的文件请放到“步骤 1: 选择待处理的文件”这一步"
        session.wait_widget(notice)
        session.screenshot("dropped-on-greeting")

        session.click("开始")
        drop_at_centre(session, [folder, single])
        session.wait_widget("已选择 3 个文件")
        session.wait_widget("已略过 2 个不支持的文件或文件夹（只接受 .xlsx .xls .et .csv .txt .tsv 文件）")
        session.screenshot("dropped-on-file-step")
        shown = [label for label in session.widgets() if label.endswith(".xlsx")]
        expected = [str(folder / "门店1.xlsx"), str(folder / "门店2.xlsx"), str(single)]
        for path in expected:
            if path not in shown:
                fail(f"{path} is not listed after the drop: {shown}")
        wait_for(lambda: "2 paths dropped: 3 files taken, 2 left out" in session.log_text(), 20, "the drop's log line")
        session.close()
        print(f"passed; screenshots in {args.out}")
    finally:
        session.finish()


if __name__ == "__main__":
    main()
