#!/usr/bin/python3
"""Desktop test of "文本转表格": a GBK export and a UTF-8 export, both split by
semicolons, with an address column holding two commas, so that detection
takes the comma. The settings page shows what it detected; the user picks
the semicolon there and the preview follows. The workbook must then hold a
sheet per file with every ID number and leading zero as text and the amounts
as numbers, cell by cell, as openpyxl and our reader (talvor-cli dump) see it."""

import pathlib
import sys

import openpyxl

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from desktop_session import Session, desktop_arguments, fail, narrow_columns  # noqa: E402
from stacking_desktop import our_dump  # noqa: E402

# file -> (encoding, rows); each row is (ID or code, amount, address)
INPUTS = {
    "工资.csv": ("gb18030", [("110101199003071234", "8200.5", "北京市,朝阳区,建国路"),
                            ("11010119851122002X", "7600", "北京市,海淀区,中关村大街")]),
    "名单.txt": ("utf-8", [("0012", "3.5", "上海市,浦东新区,世纪大道"),
                          ("0100", "12", "广州市,天河区,体育西路")]),
}


def make_inputs(folder):
    folder.mkdir(parents=True)
    paths = []
    for name, (encoding, rows) in INPUTS.items():
        path = folder / name
        path.write_bytes("".join(";".join(row) + "\r\n" for row in rows).encode(encoding))
        paths.append(path)
    return paths


def check_workbook(output, cli):
    book = openpyxl.load_workbook(output)
    if book.sheetnames != ["工资", "名单"]:
        fail(f"the workbook has the sheets {book.sheetnames}")
    for name, (_, rows) in INPUTS.items():
        sheet = book[pathlib.Path(name).stem]
        for number, (code, amount, address) in enumerate(rows, start=1):
            seen = [(sheet.cell(row=number, column=col).value, sheet.cell(row=number, column=col).data_type)
                    for col in (1, 2, 3, 4)]
            expected = [(code, "s"), (float(amount), "n"), (address, "s"), (None, "n")]
            if seen != expected:
                fail(f"{name}, row {number}: {seen}, expected {expected}")
    dump = our_dump(cli, output)
    for _, rows in INPUTS.values():
        for code, _, address in rows:
            for text in (code, address):
                if f"\t{text}" not in dump:
                    fail(f"our reader does not see {text!r} in the workbook: {dump}")


def main():
    args = desktop_arguments()
    session = Session(args.program, args.assets, args.out)
    try:
        inputs = make_inputs(session.workdir / "导出")
        session.click("文本转表格")
        session.wait_widget("开始")
        session.screenshot("greeting")
        session.click("开始")
        session.answer(*inputs)
        session.click("选择源文件")
        session.wait_widget("已选择 2 个文件")
        session.click("下一步")

        # Detected from the first file: GBK, and (wrongly) the comma.
        session.wait_widget("自动 (识别为 GBK / GB18030)")
        session.wait_widget("自动 (识别为 逗号 ,)")
        session.wait_widget("cell B1 text 朝阳区")
        session.screenshot("settings-detected")
        session.click("delimiter")
        session.wait_widget("delimiter 分号 ;")
        session.screenshot("delimiter-list")
        session.click("delimiter 分号 ;")
        session.wait_widget("cell A1 text 110101199003071234")
        session.wait_widget("cell B1 number 8200.5")
        session.wait_widget("cell C1 text 北京市,朝阳区,建国路")
        session.screenshot("settings-semicolon")
        session.settled_widget("下一步")
        faults = narrow_columns("settings", session.widgets(), ("text_preview",))
        if faults:
            fail("\n".join(faults))

        session.click("下一步")
        output = inputs[0].parent / "output.xlsx"
        session.wait_widget(str(output))
        session.screenshot("output")
        session.click("下一步")
        done = session.process()
        if done != f"处理完成，输出文件: {output}":
            fail(f"the run said {done!r}")
        session.wait_widget("开始处理")
        session.screenshot("processed")
        session.click("完成")
        session.wait_widget("🎉 转换完成！")
        check_workbook(output, args.cli)
        if "select function: ListToTable" not in session.log_text():
            fail("log/server.log lacks the mode's entry line")
        print(f"passed; screenshots in {args.out}")
    finally:
        session.finish()


if __name__ == "__main__":
    main()
