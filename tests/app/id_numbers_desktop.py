#!/usr/bin/python3
"""Desktop test of values keeping their type, from the window: "表格提取为单行"
over two staff forms whose ID numbers and employee codes are stored as text
("110101199003071234", "007"), beside a number. The summary must hold the
same texts, every digit and leading zero, and the number as a number, as
openpyxl and our reader (talvor-cli dump) see it."""

import pathlib
import subprocess
import sys

import openpyxl

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from desktop_session import Session, desktop_arguments, fail  # noqa: E402
from forms_desktop import convert_forms  # noqa: E402

# (file, ID number, employee code, days worked)
STAFF = [("员工1", "110101199003071234", "007", 21), ("员工2", "11010119851122002X", "0012", 19)]


def make_forms(folder):
    folder.mkdir(parents=True)
    paths = []
    for name, id_number, code, days in STAFF:
        book = openpyxl.Workbook()
        sheet = book.active
        sheet.title = "Sheet1"
        sheet["A1"], sheet["B1"] = "身份证号", id_number
        sheet["A2"], sheet["B2"] = "工号", code
        sheet["A3"], sheet["B3"] = "出勤天数", days
        path = folder / f"{name}.xlsx"
        book.save(path)
        paths.append(path)
    return paths


def check_summary(output, cli):
    sheet = openpyxl.load_workbook(output)["Sheet1"]
    for row, (_, id_number, code, days) in enumerate(STAFF, start=2):
        cells = [sheet.cell(row=row, column=col) for col in (1, 2, 3)]
        seen = [(cell.value, cell.data_type) for cell in cells]
        if seen != [(id_number, "s"), (code, "s"), (days, "n")]:
            fail(f"row {row} of the summary holds {seen}")
    dump = subprocess.run([cli, "dump", str(output)], capture_output=True, text=True)
    if dump.returncode != 0:
        fail(f"our reader cannot read the summary: {dump.stderr}")
    for _, id_number, code, _ in STAFF:
        for text in (id_number, code):
            if f"\t{text}\n" not in dump.stdout:
                fail(f"our reader does not see {text!r} in the summary: {dump.stdout}")


def main():
    args = desktop_arguments()
    session = Session(args.program, args.assets, args.out)
    try:
        forms = make_forms(session.workdir / "员工")
        output = convert_forms(session, forms, ("B1", "B2", "B3"))
        check_summary(output, args.cli)
        print(f"passed; screenshots in {args.out}")
    finally:
        session.finish()


if __name__ == "__main__":
    main()
