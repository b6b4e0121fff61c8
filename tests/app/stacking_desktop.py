#!/usr/bin/python3
"""Desktop test of both stacking modes: the real talvor on Xvfb, a stand-in
zenity, two workbooks with Chinese names made by openpyxl. Clicks through the
whole "多薄提取为单薄" wizard and the whole "多薄提取为单表" wizard, then checks
each output with our reader (talvor-cli dump) and with openpyxl. Then the run
controls on big workbooks: closing the window during a run and going on, the
output and its folder handed to a stand-in opener, "停止", and closing with
"停止并关闭"."""

import pathlib
import shutil
import subprocess
import sys

import openpyxl

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from desktop_session import Session, desktop_arguments, fail, wait_for, write_books  # noqa: E402


def make_inputs(folder):
    return write_books(folder, "销售", "门店", ([["商品", "数量"], ["苹果", 12], ["香蕉", 30]], [["数量", "品名"], [18, "橙子"]]))


BIG_ROWS = 150000


def make_big_inputs(folder, count=6):
    """Workbooks large enough that a run is still going when the window closes
    or "停止" is clicked."""
    folder.mkdir(parents=True)
    # One workbook written, the others copies of it: writing each would cost
    # more than the runs the test needs them for.
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("数据")
    for row in range(BIG_ROWS):
        sheet.append(["门店", row, row * 0.5, "备注"])
    first = folder / "大表1.xlsx"
    book.save(first)
    paths = [first]
    for number in range(2, count + 1):
        path = folder / f"大表{number}.xlsx"
        shutil.copyfile(first, path)
        paths.append(path)
    return paths


def values(path):
    book = openpyxl.load_workbook(path)
    return {sheet.title: [[c for c in row] for row in sheet.iter_rows(values_only=True)] for sheet in book}


def our_dump(cli, path):
    result = subprocess.run([cli, "dump", str(path)], capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"talvor-cli dump {path}: {result.stderr}")
    return result.stdout


def set_book_options(session, name):
    """The options step of "多薄提取为单薄": one header row, columns matched by
    header, a source file column; the table shows which file lacks a column."""
    session.wait_widget("##header_rows")
    session.screenshot(f"{name}-options")
    session.click("##header_rows")
    session.type_text("1")
    session.wait_widget("按表头对齐列 (列的顺序不同也能放到同名列下)")
    session.click("按表头对齐列 (列的顺序不同也能放到同名列下)")
    session.click("添加来源文件列")
    # 门店2 calls the goods "品名": each file lacks the other's column.
    session.wait_widget("✗ 门店2.xlsx 商品")
    session.wait_widget("✗ 门店1.xlsx 品名")
    if session.widget("✗ 门店2.xlsx 数量"):
        fail("the table says 门店2.xlsx lacks 数量, which it has")
    session.screenshot(f"{name}-options-matched")


def walk(session, mode, inputs, output_choice, name, options=None):
    """Through one stacking wizard, from the mode list to the closing page."""
    session.click(mode)
    session.wait_widget("开始")
    session.screenshot(f"{name}-greeting")
    session.click("开始")
    session.answer(*inputs)
    session.click("选择源文件")
    session.wait_widget(f"已选择 {len(inputs)} 个文件")
    session.screenshot(f"{name}-files")
    session.click("下一步")
    if options is not None:
        options(session, name)
        session.click("下一步")
    default = str(inputs[0].parent / "output.xlsx")
    session.wait_widget(default)
    if output_choice is not None:
        # The browse button's save dialog chooses another file.
        session.answer(output_choice)
        session.click("📂 浏览")
        session.wait_widget(str(output_choice))
    output = output_choice or pathlib.Path(default)
    session.screenshot(f"{name}-output")
    session.click("下一步")
    done = session.process()
    if done != f"处理完成，输出文件: {output}":
        fail(f"{name}: the run said {done!r}")
    session.wait_widget("开始处理")
    session.screenshot(f"{name}-processed")
    session.click("完成")
    session.wait_widget("🎉 转换完成！")
    session.screenshot(f"{name}-finished")
    return output


def main():
    args = desktop_arguments()

    session = Session(args.program, args.assets, args.out)
    try:
        inputs = make_inputs(session.workdir / "门店数据")
        session.screenshot("welcome")

        book_out = walk(session, "多薄提取为单薄", inputs, None, "book", set_book_options)
        seen = values(book_out)
        if list(seen) != ["Sheet1"]:
            fail(f"多薄提取为单薄 wrote the sheets {list(seen)}")
        rows = [row for row in seen["Sheet1"] if any(v is not None for v in row)]
        # One header, every value under its header, each row's file named.
        expected = [["来源文件", "商品", "数量", "品名"], ["门店1.xlsx", "苹果", 12, None],
                    ["门店1.xlsx", "香蕉", 30, None], ["门店2.xlsx", None, 18, "橙子"]]
        if rows != expected:
            fail(f"多薄提取为单薄 with matched columns wrote {rows}")
        dump = our_dump(args.cli, book_out)
        if "橙子" not in dump or "苹果" not in dump:
            fail(f"our reader does not see both inputs in {book_out}:\n{dump}")

        chosen = session.workdir / "结果" / "汇总.xlsx"
        chosen.parent.mkdir()
        sheet_out = walk(session, "多薄提取为单表", inputs, chosen, "sheets")
        seen = values(sheet_out)
        if list(seen) != ["门店1_销售", "门店2_销售"]:
            fail(f"多薄提取为单表 wrote the sheets {list(seen)}")
        if seen["门店2_销售"][1] != [18, "橙子"]:
            fail(f"多薄提取为单表: {seen['门店2_销售']}")
        dump = our_dump(args.cli, sheet_out)
        if "门店1_销售" not in dump or "门店2_销售" not in dump:
            fail(f"our reader does not see both sheets in {sheet_out}:\n{dump}")

        calls = session.calls.read_text(encoding="utf-8").rstrip("\n").split("\n")
        if len(calls) != 3 or "--title=选择多个文件" not in calls[0].split("\x1f"):
            fail(f"unexpected dialogs: {calls}")

        # Closing the window while a run goes on asks first; "继续处理" lets
        # the run end with its output whole.
        big = make_big_inputs(session.workdir / "大文件")
        session.click("多薄提取为单薄")
        session.click("开始")
        session.answer(*big)
        session.click("选择源文件")
        session.click("下一步")
        # The options of the first walk are remembered: the big files stack under one header.
        session.wait_widget("##header_rows")
        session.click("下一步")
        session.click("下一步")
        session.click("开始处理")
        session.wait_widget("开始处理", enabled=False)
        session.ask_to_close()
        session.wait_widget("继续处理")
        session.screenshot("closing-during-run")
        session.click("继续处理", settle=False)
        wait_for(lambda: session.widget_starting("处理完成"), 120, "the run's outcome line")
        big_out = big[0].parent / "output.xlsx"
        if session.program.poll() is not None:
            fail("the window closed although the run was to go on")
        rows = sum(1 for _ in openpyxl.load_workbook(big_out, read_only=True)["Sheet1"].iter_rows())
        if rows < len(big) * BIG_ROWS:
            fail(f"the output of the run that went on has {rows} rows")

        # The output and its folder go to the desktop's opener.
        session.click("打开文件")
        wait_for(lambda: len(session.opener_calls()) == 1, 20, "the opener's call for the file")
        session.click("打开所在文件夹")
        wait_for(lambda: len(session.opener_calls()) == 2, 20, "the opener's call for the folder")
        session.screenshot("output-actions")
        if session.opener_calls() != [[str(big_out)], [str(big_out.parent)]]:
            fail(f"the opener got {session.opener_calls()}")

        # "停止" ends the next run with nothing written: the older output stays.
        before = big_out.read_bytes()
        session.click("开始处理")
        session.click("停止", settle=False)
        # The first run's "处理完成" line is still in the log: the run's end is
        # told by "开始处理" coming back, whatever it ended with.
        session.wait_widget("开始处理", 120)
        session.screenshot("stopped")
        if not session.widget("已停止，未写入输出文件"):
            fail("the run ended before the stop took effect")
        if big_out.read_bytes() != before or sorted(p.name for p in big_out.parent.iterdir()) != sorted(
                [p.name for p in big] + ["output.xlsx"]):
            fail("a stopped run changed the output folder")

        # Closing during a run again, now "停止并关闭": the run stops, nothing is written, the program ends.
        session.click("开始处理")
        session.wait_widget("开始处理", enabled=False)
        session.ask_to_close()
        session.click("停止并关闭", settle=False)
        session.wait_exit()
        if big_out.read_bytes() != before:
            fail("the run stopped by closing the window changed the output")
        text = session.log_text()
        if "window closed during a conversion; stopping it" not in text:
            fail("the log does not say the window stopped the conversion")
        for line in ("select function: MultiToSingleBook", "select function: MultiToSingleSheet"):
            if line not in text:
                fail(f"log/server.log lacks {line!r}")
        print(f"passed; screenshots in {args.out}")
    finally:
        session.finish()


if __name__ == "__main__":
    main()
