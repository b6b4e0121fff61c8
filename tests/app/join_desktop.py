#!/usr/bin/python3
"""Desktop test of "提取高级模式": the real talvor on Xvfb, a stand-in zenity,
three workbooks with Chinese names made by openpyxl. Picks the header rows,
then on each sheet in turn the key column and a data column in the preview,
runs the join and checks the full outer join with openpyxl and with our reader
(talvor-cli dump)."""

import pathlib
import subprocess
import sys

import openpyxl

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from desktop_session import Session, desktop_arguments, fail, wait_for  # noqa: E402

# Per store: the measure in column D and the rows (id in column C, value in D).
STORES = (
    ("门店甲", "成本", {"1": 10, "2": 20}),
    ("门店乙", "销售", {"2": 200, "3": 300}),
    ("门店丙", "库存", {"3": 3, "4": 4}),
)


def make_inputs(folder):
    """A title in row 1, the column headers in row 2, the data from row 3."""
    folder.mkdir(parents=True)
    paths = []
    for name, measure, rows in STORES:
        book = openpyxl.Workbook()
        sheet = book.active
        sheet.title = "Sheet1"
        sheet.append([f"{name}{measure}表"])
        sheet.append(["日期", "备注", "编号", measure])
        for day, (key, value) in enumerate(rows.items(), start=1):
            sheet.append([f"12月{day}日", f"{measure}备注", key, value])
        path = folder / f"{name}.xlsx"
        book.save(path)
        paths.append(path)
    return paths


def expected_join():
    """Key -> values of the three measures, None where a store lacks the key."""
    keys = sorted({key for _, _, rows in STORES for key in rows})
    return {key: [rows.get(key) for _, _, rows in STORES] for key in keys}


def main():
    args = desktop_arguments()

    session = Session(args.program, args.assets, args.out)
    try:
        inputs = make_inputs(session.workdir / "门店数据")
        session.click("提取高级模式")
        session.wait_widget("开始")
        session.screenshot("greeting")
        session.click("开始")
        session.answer(*inputs)
        session.click("选择源文件")
        session.wait_widget("已选择 3 个文件")
        session.wait_widget(str(inputs[2]))
        session.screenshot("files")
        session.click("下一步")

        session.wait_widget("请选择当前表单的关联列")
        session.click("header_count")
        session.click("header_count 1")
        for number, path in enumerate(inputs):
            session.wait_widget(f'当前表单: "{path}"')
            session.wait_widget("请选择当前表单的关联列")
            session.click("cell C3")
            session.click("选择列")
            session.wait_widget("关联列: C1")
            session.click("cell D3")
            session.click("选择列")
            if number + 1 < len(inputs):
                session.wait_widget("请为下一个表单选择输出列")
                session.screenshot(f"sheet-{number + 1}")
                session.click("下一个表单")
        slugs = "ABC"
        summary = "已选择的数据列: " + "".join(f"{s}.Sheet1.C1,{s}.Sheet1.D1," for s in slugs)
        session.wait_widget(summary)
        if session.widget("下一个表单"):
            fail("'下一个表单' is still offered once every sheet is done")
        session.screenshot("rules")
        session.click("下一步")

        output = inputs[0].parent / "output.xlsx"
        session.wait_widget(str(output))
        session.click("下一步")
        session.click("开始处理")
        done = f'处理完成，输出文件: "{output}"'
        wait_for(lambda: session.widget(done) or session.widget_starting("处理失败: "), 60, "the run's outcome line")
        failed = session.widget_starting("处理失败: ")
        if failed:
            fail(f"the join failed: {failed}")
        session.screenshot("processed")
        session.click("完成")
        session.wait_widget("🎉 转换完成！")
        session.screenshot("finished")

        book = openpyxl.load_workbook(output)
        if book.sheetnames != ["Sheet1"]:
            fail(f"the join wrote the sheets {book.sheetnames}")
        rows = [list(row) for row in book["Sheet1"].iter_rows(values_only=True)]
        if rows[0] != ["编号", "成本", "销售", "库存"]:
            fail(f"header row {rows[0]}")
        seen = {}
        for row in rows[1:]:
            key = str(int(float(row[0])))
            if key in seen:
                fail(f"the key {key} has two rows: {rows}")
            seen[key] = [None if v is None else int(float(v)) for v in row[1:4]]
        if seen != expected_join():
            fail(f"the join holds {seen}, not {expected_join()}")

        dump = subprocess.run([args.cli, "dump", str(output)], capture_output=True, text=True)
        if dump.returncode != 0:
            fail(f"talvor-cli dump {output}: {dump.stderr}")
        for text in ("编号", "库存", "300"):
            if text not in dump.stdout:
                fail(f"our reader does not see {text} in {output}:\n{dump.stdout}")

        if "select function: AdvancedExtract" not in session.log_text():
            fail("log/server.log lacks the mode's selection")
        session.close()
        print(f"passed; screenshots in {args.out}")
    finally:
        session.finish()


if __name__ == "__main__":
    main()
