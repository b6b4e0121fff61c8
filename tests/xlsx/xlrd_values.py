#!/usr/bin/python3
"""Every non-empty cell of a legacy workbook as python3-xlrd reads it, one line
each: SHEET<TAB>A1<TAB>TEXT, with TEXT in the workbook layer's text form
(numbers shortest, without ".0"; TRUE/FALSE; error codes). A second reader of
our .xls fixtures."""

import sys

import xlrd


def text(cell):
    if cell.ctype == xlrd.XL_CELL_BOOLEAN:
        return "TRUE" if cell.value else "FALSE"
    if cell.ctype == xlrd.XL_CELL_ERROR:
        return xlrd.biffh.error_text_from_code[cell.value]
    if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
        value = float(cell.value)
        return str(int(value)) if value.is_integer() and abs(value) < 1e15 else repr(value)
    return cell.value


def main():
    book = xlrd.open_workbook(sys.argv[1])
    out = sys.stdout
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK) or cell.value == "":
                    continue
                value = text(cell).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
                out.write(f"{sheet.name}\t{xlrd.cellname(r, c)}\t{value}\n")


if __name__ == "__main__":
    main()
