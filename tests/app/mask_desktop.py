#!/usr/bin/python3
"""Desktop test of "数据脱敏": two customer workbooks (names, mobile numbers
as text and as numbers, ID numbers, a column left alone), the suggestions
accepted as the rules page ticks them, the masked copies written to a folder
chosen in the folder dialog. Every part of each copy is inflated and searched for every original
value; the masks have their shapes; the report lists the columns; the inputs
are unchanged."""

import hashlib
import pathlib
import sys
import zipfile

import openpyxl

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from desktop_session import Session, desktop_arguments, fail  # noqa: E402


def id_number(first17):
    weights = [7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2]
    total = sum(int(d) * w for d, w in zip(first17, weights))
    return first17 + "10X98765432"[total % 11]


# file -> rows of (name, mobile, ID number, amount); the mobiles of 客户2 are numbers
INPUTS = {
    "客户1.xlsx": [("王芳", "13812345678", id_number("11010119900307123"), 8200),
                  ("欧阳锋", "13987654321", id_number("32010219851122002"), 7600)],
    "客户2.xlsx": [("李强", 15011112222, id_number("44010619920115003"), 5300),
                  ("司马相如", 18600001111, id_number("11010119900307123"), 120)],
}
AUTHOR = "张经理"


def make_inputs(folder):
    folder.mkdir(parents=True)
    paths = []
    for name, rows in INPUTS.items():
        book = openpyxl.Workbook()
        sheet = book.active
        sheet.title = "客户"
        sheet.append(["姓名", "手机号", "身份证号", "金额"])
        for row in rows:
            sheet.append(list(row))
        book.properties.creator = AUTHOR
        path = folder / name
        book.save(path)
        paths.append(path)
    return paths


def digest(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def expected_masks(name, mobile, id_card):
    mobile = str(mobile)
    masked_name = name[0] + "*" if len(name) == 2 else name[0] + "*" * (len(name) - 2) + name[-1]
    return [masked_name, mobile[:3] + "****" + mobile[-4:], id_card[:6] + "*" * 8 + id_card[-4:]]


def check_copy(output, rows):
    with zipfile.ZipFile(output) as package:
        for part in package.namelist():
            text = package.read(part).decode("utf-8", errors="replace")
            for row in rows:
                for original in (*map(str, row[:3]), AUTHOR):
                    if original in text:
                        fail(f"{output.name}: the part {part} still holds {original!r}")
    sheet = openpyxl.load_workbook(output)["客户"]
    if [c.value for c in sheet[1]] != ["姓名", "手机号", "身份证号", "金额"]:
        fail(f"{output.name}: the header row is {[c.value for c in sheet[1]]}")
    for number, (name, mobile, id_card, amount) in enumerate(rows, start=2):
        seen = [sheet.cell(row=number, column=col).value for col in (1, 2, 3, 4)]
        expected = [*expected_masks(name, mobile, id_card), amount]
        if seen != expected:
            fail(f"{output.name}, row {number}: {seen}, expected {expected}")


def check_report(report):
    sheet = openpyxl.load_workbook(report)["脱敏明细"]
    rows = [tuple(c.value for c in row) for row in sheet.iter_rows(min_row=2)]
    for name, rows_of_file in INPUTS.items():
        for column, kind in (("A", "姓名"), ("B", "手机号"), ("C", "身份证号")):
            if not any(r[0] == name and r[1] == "客户" and str(r[2]).startswith(column) and r[4] == len(rows_of_file)
                       for r in rows):
                fail(f"the report lacks {name} 客户 {column} ({kind}): {rows}")


def main():
    args = desktop_arguments()
    session = Session(args.program, args.assets, args.out)
    try:
        inputs = make_inputs(session.workdir / "客户表")
        before = {path: digest(path) for path in inputs}
        session.click("数据脱敏")
        session.wait_widget("开始")
        session.screenshot("greeting")
        session.click("开始")
        session.answer(*inputs)
        session.click("选择源文件")
        session.wait_widget("已选择 2 个文件")
        session.click("下一步")
        # The detection ticks the name, mobile and ID columns and leaves the amount.
        for column, kind in (("A", "姓名"), ("B", "手机号"), ("C", "身份证号")):
            session.wait_widget(f"kind {column} {kind}")
        if session.widget("kind D") is not None:
            fail("the amount column was suggested")
        session.wait_widget("sample B2 138****5678")
        session.wait_widget("sample A3 欧*锋")
        session.screenshot("rules-suggested")
        session.click("下一步")
        # The inputs' own folder is proposed; the user browses to another.
        session.wait_widget(str(inputs[0].parent / "脱敏报告.xlsx"))
        folder = session.workdir / "发送"
        folder.mkdir()
        session.answer(folder)
        session.click("浏览...")
        outputs = [folder / f"{path.stem}_脱敏.xlsx" for path in inputs]
        report = folder / "脱敏报告.xlsx"
        session.wait_widget(str(report))
        if "--directory" not in session.calls.read_text(encoding="utf-8").splitlines()[-1].split("\x1f"):
            fail("the output folder was not asked for with a folder dialog")
        session.screenshot("output-folder")
        session.click("下一步")
        done = session.process()
        if done != f"处理完成，输出文件夹: {folder}":
            fail(f"the run said {done!r}")
        session.wait_widget(f"脱敏报告: {report}", enabled=False)
        session.screenshot("processed")
        session.click("完成")
        session.wait_widget("🎉 转换完成！")
        for output, rows in zip(outputs, INPUTS.values()):
            check_copy(output, rows)
        check_report(report)
        if {path: digest(path) for path in inputs} != before:
            fail("an input workbook was changed")
        log = session.log_text()
        if "select function: DataMask" not in log:
            fail("log/server.log lacks the mode's entry line")
        for rows in INPUTS.values():
            for row in rows:
                for original in map(str, row[:3]):
                    if original in log:
                        fail(f"log/server.log holds the original {original!r}")
        print(f"passed; screenshots in {args.out}")
    finally:
        session.finish()


if __name__ == "__main__":
    main()
