#!/usr/bin/env python3
"""The yardstick of bench/data_mask: openpyxl loads the workbook, masks the
ID numbers (first 6 and last 4 kept), names (张* / 欧*锋) and phone numbers
(first 3 and last 4 kept) below the header, and saves it.

usage: openpyxl_mask.py IN OUT"""
import sys

import openpyxl


def keep_ends(text: str, first: int, last: int) -> str:
    if len(text) <= first + last:
        return "*" * len(text)
    return text[:first] + "*" * (len(text) - first - last) + text[len(text) - last:]


def mask_name(text: str) -> str:
    if len(text) < 2:
        return "*" * len(text)
    if len(text) == 2:
        return text[0] + "*"
    return keep_ends(text, 1, 1)


def main() -> None:
    book = openpyxl.load_workbook(sys.argv[1])
    sheet = book.worksheets[0]
    masks = {1: lambda t: keep_ends(t, 6, 4), 2: mask_name, 8: lambda t: keep_ends(t, 3, 4)}
    for row in sheet.iter_rows(min_row=2):
        for cell in row:
            mask = masks.get(cell.column)
            if mask is not None and cell.value is not None:
                cell.value = mask(str(cell.value))
    book.save(sys.argv[2])


if __name__ == "__main__":
    main()
