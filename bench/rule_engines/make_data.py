#!/usr/bin/python3
"""Writes the inputs of the rule-engine benchmark into a folder.

forms/form_0000.xlsx .. form_0999.xlsx: small filled-in copies of one template
form (labels in column B, values in columns C and F), and forms.rules, the
table-to-row rules that pick ten of their cells.

join/A.xlsx, B.xlsx, C.xlsx: 100,000 data rows each under one header row, a key
column A and three data columns; the key ranges overlap, so the join holds keys
found in one, two or all three books. join.rules names the key and the columns.

Deterministic: the same folder contents on every run.
"""
import os
import sys

import xlsxwriter

PICKED = ["C3", "C4", "C5", "C6", "F3", "F4", "F9", "F10", "C12", "F12"]


def write_form(path, number):
    book = xlsxwriter.Workbook(path)
    sheet = book.add_worksheet("Sheet1")
    sheet.write("A1", f"门店月报 {number}")
    for row in range(3, 13):
        sheet.write(f"B{row}", f"项目{row}")
        sheet.write(f"C{row}", f"shop{number}-{row}" if row % 2 else (number * 7 + row) % 1000)
        sheet.write(f"E{row}", f"指标{row}")
        sheet.write(f"F{row}", (number * 13 + row * 17) % 5000 + 0.25)
    book.close()


def write_join_book(path, slug, first_key, rows):
    book = xlsxwriter.Workbook(path, {"constant_memory": True})
    sheet = book.add_worksheet("Sheet1")
    sheet.write_row(0, 0, ["id", f"{slug}_name", f"{slug}_qty", f"{slug}_price"])
    for i in range(rows):
        key = first_key + i
        sheet.write_row(i + 1, 0, [f"K{key:07d}", f"{slug}-item-{key % 977}", (key * 31) % 1000, (key % 9973) / 4])
    book.close()


def write_join_rules(path):
    """The extract rules joining A, B and C on their key column A, every column taken."""
    with open(path, "w", encoding="utf-8") as out:
        out.write("[setting]\n")
        for slug in "ABC":
            out.write(f"{slug}.key = A1\n{slug}.begin = 1\n{slug}.count = 1\n")
        out.write("[record]\n")
        for slug in "ABC":
            for column in "ABCD":
                out.write(f"{slug}.Sheet1.{column}1\n")


def main(folder, forms=1000, join_rows=100_000):
    os.makedirs(os.path.join(folder, "forms"), exist_ok=True)
    os.makedirs(os.path.join(folder, "join"), exist_ok=True)
    for n in range(forms):
        write_form(os.path.join(folder, "forms", f"form_{n:04d}.xlsx"), n)
    with open(os.path.join(folder, "forms.rules"), "w", encoding="utf-8") as out:
        out.write("[setting]\nsheet.begin = 2\nsheet.count = 1\n[record]\n")
        for address in PICKED:
            out.write(f"in.Sheet1.{address}\n")

    # B starts a third of the way into A's keys and C two thirds, so about a
    # third of all keys are in one book only.
    for index, slug in enumerate("ABC"):
        write_join_book(os.path.join(folder, "join", f"{slug}.xlsx"), slug, index * join_rows // 3, join_rows)
    write_join_rules(os.path.join(folder, "join.rules"))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: make_data.py FOLDER [FORMS] [JOIN_ROWS]")
    main(sys.argv[1], *(int(a) for a in sys.argv[2:]))
