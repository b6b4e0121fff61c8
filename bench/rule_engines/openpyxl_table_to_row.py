#!/usr/bin/python3
"""The table-to-row job done with openpyxl, for comparison: one row per form,
one column per picked cell, the picked addresses as the header row."""
import sys

import openpyxl

from make_data import PICKED


def main(output, inputs):
    out = openpyxl.Workbook()
    sheet = out.active
    sheet.title = "Sheet1"
    sheet.append(PICKED)
    for path in inputs:
        form = openpyxl.load_workbook(path, data_only=True)["Sheet1"]
        sheet.append([form[address].value for address in PICKED])
    out.save(output)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
