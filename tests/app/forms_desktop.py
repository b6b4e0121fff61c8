#!/usr/bin/python3
"""Desktop test of "表格提取为单行": the real talvor on Xvfb with a stand-in
zenity. Chooses three filled-in forms (Chinese file names, made by openpyxl),
clicks two cells on the preview of the first, converts, and checks that the
summary holds one row per form, with our reader (talvor-cli dump) and openpyxl."""

import pathlib
import subprocess
import sys

import openpyxl

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from desktop_session import Session, desktop_arguments, fail, narrow_columns  # noqa: E402

FORMS = [("门店1", "张三", 1200), ("门店2", "李四", 800), ("门店3", "王五", 990)]


def make_forms(folder):
    folder.mkdir(parents=True)
    paths = []
    for shop, manager, takings in FORMS:
        book = openpyxl.Workbook()
        sheet = book.active
        sheet.title = "Sheet1"
        sheet["A1"] = f"{shop}月报"
        sheet["A2"], sheet["B2"] = "店长", manager
        sheet["A3"], sheet["B3"] = "营业额", takings
        path = folder / f"{shop}月报.xlsx"
        book.save(path)
        paths.append(path)
    return paths


def convert_forms(session, forms, cells):
    """Clicks through the wizard: chooses the forms, picks the cells on the
    preview of the first, converts to output.xlsx beside it, closes the window.
    Returns the output's path."""
    session.click("表格提取为单行")
    session.wait_widget("开始")
    session.screenshot("greeting")
    session.click("开始")
    session.answer(*forms)
    session.click("选择源文件")
    session.wait_widget(f"已选择 {len(forms)} 个文件")
    session.screenshot("files")
    session.click("下一步")
    for cell in cells:
        session.click(f"cell {cell}")
        session.click("选择需要导出的数据")
        session.wait_widget(f"in.Sheet1.{cell}")
    session.screenshot("rules")
    session.settled_widget("下一步")
    faults = narrow_columns("rules", session.widgets(), ("preview_table",))
    if faults:
        fail("\n".join(faults))
    session.click("下一步")
    output = forms[0].parent / "output.xlsx"
    session.wait_widget(str(output))
    session.screenshot("output")
    session.click("下一步")
    session.process()
    session.screenshot("processed")
    session.click("完成")
    session.wait_widget("🎉 转换完成！")
    session.close()
    return output


def main():
    args = desktop_arguments()
    session = Session(args.program, args.assets, args.out)
    try:
        forms = make_forms(session.workdir / "月报")
        output = convert_forms(session, forms, ("B2", "B3"))

        rows = list(openpyxl.load_workbook(output)["Sheet1"].iter_rows(values_only=True))
        data = [row[:2] for row in rows[1:]]
        if data != [(manager, takings) for _, manager, takings in FORMS]:
            fail(f"the summary rows are {rows}")
        dump = subprocess.run([args.cli, "dump", str(output)], capture_output=True, text=True)
        if dump.returncode != 0 or "王五" not in dump.stdout:
            fail(f"our reader does not see the summary: {dump.stdout}{dump.stderr}")
        print(f"passed; screenshots in {args.out}")
    finally:
        session.finish()


if __name__ == "__main__":
    main()
