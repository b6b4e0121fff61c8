#!/usr/bin/python3
"""The benchmark's job done with openpyxl, printing lines in xlsx_bench's form.

openpyxl_job.py read FILE       load the workbook and touch every cell's value
openpyxl_job.py rmw FILE OUT    load it, change every 10th row, save OUT
"""
import resource
import sys
import time

import openpyxl
from openpyxl.styles import Font


def clock():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return time.perf_counter(), usage.ru_utime + usage.ru_stime


def report(phase, cells, start):
    wall, cpu = clock()
    seconds, cpu_seconds = wall - start[0], cpu - start[1]
    print(f"{phase} {cells} cells {seconds:.3f} s {cells / seconds:.0f} cells/s "
          f"cpu {cpu_seconds:.3f} s {cells / cpu_seconds:.0f} cells/s", flush=True)


def load(path):
    start = clock()
    book = openpyxl.load_workbook(path)
    cells = 0
    characters = 0
    for sheet in book.worksheets:
        for row in sheet.iter_rows():
            for cell in row:
                cells += 1
                if isinstance(cell.value, str):
                    characters += len(cell.value)
    report("read", cells, start)
    return book, cells


def main(argv):
    if len(argv) == 3 and argv[1] == "read":
        load(argv[2])
        return 0
    if len(argv) == 4 and argv[1] == "rmw":
        book, cells = load(argv[2])
        start = clock()
        sheet = book.worksheets[0]
        flagged = Font(color="FFFF0000")
        rows = sheet.max_row
        for r in range(1, rows + 1, 10):
            cell = sheet.cell(row=r, column=11, value="checked")
            cell.font = flagged
        report("modify", rows // 10, start)
        start = clock()
        book.save(argv[3])
        report("write", cells + rows // 10, start)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
