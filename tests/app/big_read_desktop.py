#!/usr/bin/python3
"""The pages that read whole workbooks before they can show anything (the
options of "多薄提取为单薄", the rules of "数据脱敏") read them off the
window's thread: with a workbook of a million rows chosen, the page
says "正在读取…" and answers clicks while the reading goes on (a choice
that shows a field, a drop-down that opens), then shows what it read. Every
step waits for what the window shows, never for a fixed time."""

import pathlib
import sys
import tempfile
import zipfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from desktop_session import Session, desktop_arguments, fail, wait_for  # noqa: E402

ROWS = 1_000_000

PARTS = {
    "[Content_Types].xml":
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '</Types>',
    "_rels/.rels":
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" '
        'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
        'Target="xl/workbook.xml"/></Relationships>',
    "xl/workbook.xml":
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
        '<sheets><sheet name="客户" sheetId="1" r:id="rId1"/></sheets></workbook>',
    "xl/_rels/workbook.xml.rels":
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" '
        'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
        'Target="worksheets/sheet1.xml"/></Relationships>',
}


# Columns beyond the three the test looks at, so the read lasts long enough
# for a click to be answered during it however fast reading gets (the cell
# count stays well under the reader's limit of 20 million).
EXTRA_COLUMNS = "DEFGHIJKLMN"


def extra(row):
    return "".join(f'<c r="{col}{row}" t="inlineStr"><is><t>备注{col}{row}</t></is></c>' if i % 2 else
                   f'<c r="{col}{row}"><v>{row}.{i}</v></c>'
                   for i, col in enumerate(EXTRA_COLUMNS))


def make_big_workbook(path):
    """A sheet of ROWS rows under a header (name, mobile, amount), written
    straight as XML: openpyxl would take minutes over it."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as package:
        for name, text in PARTS.items():
            package.writestr(name, text)
        with package.open("xl/worksheets/sheet1.xml", "w") as sheet:
            sheet.write(b'<?xml version="1.0" encoding="UTF-8"?>'
                        b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
                        b'<row r="1"><c r="A1" t="inlineStr"><is><t>\xe5\xa7\x93\xe5\x90\x8d</t></is></c>'
                        b'<c r="B1" t="inlineStr"><is><t>\xe6\x89\x8b\xe6\x9c\xba\xe5\x8f\xb7</t></is></c>'
                        b'<c r="C1"><v>0</v></c></row>')
            batch = []
            for row in range(2, ROWS + 2):
                batch.append(f'<row r="{row}"><c r="A{row}" t="inlineStr"><is><t>王{row}</t></is></c>'
                             f'<c r="B{row}" t="inlineStr"><is><t>138{row:08d}</t></is></c>'
                             f'<c r="C{row}"><v>{row}</v></c>{extra(row)}</row>')
                if len(batch) == 10000:
                    sheet.write("".join(batch).encode())
                    batch = []
            sheet.write("".join(batch).encode() + b"</sheetData></worksheet>")
    return path


def reading_step_two(session, mode, workbook, name):
    """Chooses `workbook` in `mode` and goes on to the step that reads it;
    waits for "正在读取…", which a page reading in the frame would never show."""
    session.click(mode)
    session.click("开始")
    session.answer(workbook)
    session.click("选择源文件")
    session.wait_widget("已选择 1 个文件")
    session.click("下一步", settle=False)
    session.wait_widget("正在读取…", 60)
    session.screenshot(f"{name}-reading")


def still_reading(session, what):
    if not session.widget("正在读取…"):
        fail(f"the reading ended before {what}: the test shows nothing about a page that answers while it reads")


def main():
    args = desktop_arguments()
    root = pathlib.Path(tempfile.mkdtemp(prefix="talvor-big-read-"))
    big = make_big_workbook(root / "大客户表.xlsx")
    session = Session(args.program, args.assets, args.out)
    try:
        reading_step_two(session, "数据脱敏", big, "mask")
        # The header rows' list opens while the workbook is read.
        session.click("header_rows", settle=False)
        session.wait_widget("header_rows 2", 10)
        still_reading(session, "the list opened")
        session.click("header_rows 1", settle=False)
        session.wait_widget("kind B 手机号", 300)
        if session.widget("正在读取…"):
            fail("the rules page still says it is reading after it showed the columns")
        session.screenshot("mask-read")

        reading_step_two(session, "多薄提取为单薄", big, "stacking")
        # "指定名称" shows its field while the workbook is read.
        session.click("指定名称", settle=False)
        session.wait_widget("##sheet_names", 10)
        still_reading(session, "the field showed")
        session.click("全部", settle=False)
        wait_for(lambda: session.widget("正在读取…") is None, 300, "the options page to show its preview")
        session.screenshot("stacking-read")
        session.close()
    finally:
        session.finish()
    print("both pages answered while a workbook of 1,000,000 rows was read")


if __name__ == "__main__":
    main()
