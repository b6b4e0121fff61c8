#!/usr/bin/python3
"""Desktop test of a click in the scrolled preview of "表格提取为单行": the real
talvor on Xvfb. Three tall forms (made by openpyxl); the preview of the first
is scrolled with the wheel until row 12 shows, C12 is clicked with the button
held as a person holds it, and added as a rule. The view must not move under
the pointer, the rule must be in.Sheet1.C12 alone, and the summary must hold
each form's C12. Scrolled to the right, the row numbers stay beside the rows."""

import argparse
import pathlib
import subprocess
import sys
import time

import openpyxl

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import window_smoke  # noqa: E402
from desktop_session import Session, fail, wait_for  # noqa: E402

SHOPS = ["门店1", "门店2", "门店3"]
# Wider than the preview, so it also scrolls sideways.
ROWS, COLUMNS = 40, 14
# Longer than a quick click: the press lasts many frames.
HOLD_SECONDS = 0.4


def cell_text(shop, column, row):
    return f"{shop}{column}{row}"


def make_forms(folder):
    folder.mkdir(parents=True)
    paths = []
    for shop in SHOPS:
        book = openpyxl.Workbook()
        sheet = book.active
        sheet.title = "Sheet1"
        for row in range(1, ROWS + 1):
            for index in range(COLUMNS):
                column = chr(ord("A") + index)
                sheet[f"{column}{row}"] = cell_text(shop, column, row)
        path = folder / f"{shop}表.xlsx"
        book.save(path)
        paths.append(path)
    return paths


def pointer_to(session, x, y):
    window_smoke.run(session.env, "xdotool", "mousemove", "--window", str(session.window), str(int(x)), str(int(y)))
    time.sleep(0.15)


def row_shows(session, row):
    """Whether the cell C<row> shows whole below the header: the row after it is
    drawn too (the last row drawn is the one the view's bottom cuts)."""
    widgets = session.widgets()
    cell, header, below = widgets.get(f"cell C{row}"), widgets.get("header C"), widgets.get(f"cell C{row + 1}")
    return cell is not None and header is not None and below is not None and cell[2] >= header[4]


def scroll_preview_to(session, row):
    """Turns the wheel over the preview until C<row> shows; the first row must
    have gone under the header, so the view really is scrolled."""
    _, x0, y0, x1, y1 = session.settled_widget("cell B3")
    pointer_to(session, (x0 + x1) / 2, (y0 + y1) / 2)
    for _ in range(20):
        if row_shows(session, row):
            first = session.widget("cell C1")
            header = session.widget("header C")
            if first is None or first[4] <= header[4]:
                return
        window_smoke.run(session.env, "xdotool", "click", "5")
        time.sleep(0.3)
        session.settled_widget("header C")
    session.screenshot("not-scrolled")
    fail(f"the wheel did not bring row {row} into the preview")


def scroll_preview_right(session):
    """Turns the wheel sideways over the preview until column A has gone
    beneath the row numbers."""
    _, x0, y0, x1, y1 = session.settled_widget("cell D12")
    pointer_to(session, (x0 + x1) / 2, (y0 + y1) / 2)
    for _ in range(20):
        if session.widget("cell A12") is None:
            return
        window_smoke.run(session.env, "xdotool", "click", "7")
        time.sleep(0.3)
        session.settled_widget("cell C12")
    session.screenshot("not-scrolled-right")
    fail("the sideways wheel did not scroll the preview")


def held_click(session, label):
    """Presses on the widget, holds the button, releases; returns the widget's
    rectangle before and after."""
    before = session.settled_widget(label)
    _, x0, y0, x1, y1 = before
    pointer_to(session, (x0 + x1) / 2, (y0 + y1) / 2)
    window_smoke.run(session.env, "xdotool", "mousedown", "1")
    time.sleep(HOLD_SECONDS)
    window_smoke.run(session.env, "xdotool", "mouseup", "1")
    time.sleep(0.3)
    return before, session.settled_widget(label)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    session = Session(args.program, args.assets, args.out)
    try:
        forms = make_forms(session.workdir / "表格")
        session.click("表格提取为单行")
        session.wait_widget("开始")
        session.click("开始")
        session.answer(*forms)
        session.click("选择源文件")
        session.wait_widget("已选择 3 个文件")
        session.click("下一步")
        session.wait_widget("cell C1")
        session.screenshot("preview")

        scroll_preview_to(session, 12)
        session.screenshot("scrolled")
        before, after = held_click(session, "cell C12")
        session.screenshot("clicked")
        if before != after:
            fail(f"the preview moved under the held press: C12 was at {before[1:]}, then at {after[1:]}")
        number, cell = session.widget("row number 12"), session.widget("cell C12")
        if number is None or not cell[2] < (number[2] + number[4]) / 2 < cell[4]:
            fail(f"row number 12 is not beside C12: {number}, {cell}")

        session.click("选择需要导出的数据")
        session.wait_widget("in.Sheet1.C12")
        rules = sorted(label for label in session.widgets() if label.startswith("in.Sheet1."))
        session.screenshot("rule")
        if rules != ["in.Sheet1.C12"]:
            fail(f"the rules are {rules}, not in.Sheet1.C12 alone")

        number = session.widget("row number 12")
        scroll_preview_right(session)
        session.screenshot("scrolled-right")
        moved = session.widget("row number 12")
        if moved != number:
            fail(f"the row numbers scrolled away: row number 12 was at {number[1:]}, then at {moved[1:]}")

        session.click("下一步")
        output = forms[0].parent / "output.xlsx"
        session.wait_widget(str(output))
        session.click("下一步")
        session.process()
        session.screenshot("processed")
        session.click("完成")
        session.wait_widget("🎉 转换完成！")
        session.close()

        rows = list(openpyxl.load_workbook(output)["Sheet1"].iter_rows(values_only=True))
        values = [row[0] for row in rows[1:]]
        if values != [cell_text(shop, "C", 12) for shop in SHOPS]:
            fail(f"the summary rows are {rows}")
        dump = subprocess.run([args.cli, "dump", str(output)], capture_output=True, text=True)
        if dump.returncode != 0 or cell_text(SHOPS[2], "C", 12) not in dump.stdout:
            fail(f"our reader does not see the summary: {dump.stdout}{dump.stderr}")
        print(f"passed; screenshots in {args.out}")
    finally:
        session.finish()


if __name__ == "__main__":
    main()
