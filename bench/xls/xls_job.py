#!/usr/bin/python3
"""The xls benchmark's helper.

    xls_job.py make SOURCE.xlsx ROWS   the workbook: ROWS rows of 20 cells, text and numbers by turn
    xls_job.py read FILE.xls           read it with xlrd, touching every cell's value, and print
                                       "read <cells> cells <wall> s <rate> cells/s cpu <cpu> s <rate> cells/s"
"""

import sys
import time


def make(path, rows):
    import xlsxwriter
    book = xlsxwriter.Workbook(path, {"constant_memory": True})
    sheet = book.add_worksheet("Data")
    for r in range(rows):
        for c in range(20):
            if c % 2:
                sheet.write_number(r, c, r * 20 + c + 0.25)
            else:
                sheet.write_string(r, c, f"t{r}-{c}")
    book.close()


def read(path):
    import xlrd
    wall, cpu = time.perf_counter(), time.process_time()
    book = xlrd.open_workbook(path)
    cells = 0
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            for value in sheet.row_values(r):
                cells += value != ""
    wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
    print(f"read {cells} cells {wall:.3f} s {cells / wall:.0f} cells/s cpu {cpu:.3f} s {cells / cpu:.0f} cells/s")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]))
    else:
        read(sys.argv[2])
