"""Writes the source workbooks of the stacking benchmark.

Each workbook holds one sheet "Data" of ROWS x COLS cells (half text, half
numbers), a bold filled style with a border and a number format on every 7th
row, a two-row merge every 500 rows, its own column widths and a taller row
every 50 rows. The content is deterministic so that runs compare.

With HEADER 1, the first row holds column titles instead ("字段1", ...), the
same in every workbook but in reverse order in every second one, so that
matching columns by header has work to do; the merges start below it.

usage: make_sources.py OUT_DIR [COUNT] [ROWS] [COLS] [HEADER]
"""
import os
import sys

import xlsxwriter


def write_source(path, index, rows, cols, header=False):
    book = xlsxwriter.Workbook(path)
    sheet = book.add_worksheet("Data")
    banded = book.add_format({"bold": True, "bg_color": "#DDEBF7", "border": 1, "num_format": "0.00"})
    merged = book.add_format({"bold": True, "align": "center", "valign": "vcenter", "border": 2})
    for col in range(cols):
        sheet.set_column(col, col, 8 + (col + index) % 12)
    merge_rows = set()
    first_row = 1 if header else 0
    if header:
        for col in range(cols):
            title = col + 1 if index % 2 == 1 else cols - col
            sheet.write_string(0, col, f"字段{title}", banded)
    for row in range(first_row, rows, 500):
        if row + 1 < rows and cols >= 3:
            sheet.merge_range(row, 0, row + 1, 2, f"group {index}-{row}", merged)
            merge_rows.update((row, row + 1))
    for row in range(first_row, rows):
        style = banded if row % 7 == 0 else None
        if row % 50 == 0:
            sheet.set_row(row, 24)
        first_col = 3 if row in merge_rows else 0
        for col in range(first_col, cols):
            if col % 2 == 0:
                sheet.write_string(row, col, f"item {index}-{row}-{col}", style)
            else:
                sheet.write_number(row, col, row * 0.25 + col + index, style)
    book.close()


def main():
    out_dir = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    rows = int(sys.argv[3]) if len(sys.argv) > 3 else 5000
    cols = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    header = len(sys.argv) > 5 and sys.argv[5] == "1"
    os.makedirs(out_dir, exist_ok=True)
    for index in range(1, count + 1):
        write_source(os.path.join(out_dir, f"src_{index:02d}.xlsx"), index, rows, cols, header)


if __name__ == "__main__":
    main()
