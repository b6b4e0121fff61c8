"""The stacking jobs done with openpyxl, as the yardstick for talvor-cli.

book:   every sheet of every source stacked into "Sheet1" of a new workbook,
        rows moved down by a running offset, a merged blank row after each sheet.
sheets: every sheet of every source copied into a sheet of its own, named
        "<file stem>_<sheet name>", at the same positions.
Both carry values, cell styles, merged ranges, column widths and row heights.

usage: openpyxl_stack.py book|sheets OUT IN...
"""
import os
import sys
from copy import copy

from openpyxl import Workbook, load_workbook
from openpyxl.cell.cell import MergedCell
from openpyxl.utils import get_column_letter


def copy_cell(source, target):
    if source.has_style:
        target.font = copy(source.font)
        target.fill = copy(source.fill)
        target.border = copy(source.border)
        target.alignment = copy(source.alignment)
        target.protection = copy(source.protection)
        target.number_format = source.number_format
    if source.value is not None and not isinstance(target, MergedCell):
        target.value = source.value


def copy_dimensions(source, target, row_offset):
    for letter, dim in source.column_dimensions.items():
        if dim.width:
            target.column_dimensions[letter].width = dim.width
    for row, dim in source.row_dimensions.items():
        if dim.height:
            target.row_dimensions[row + row_offset].height = dim.height


def stack_into_one_sheet(sources, output):
    book = Workbook()
    target = book.active
    target.title = "Sheet1"
    row_offset = 0
    for path in sources:
        source_book = load_workbook(path)
        for sheet in source_book.worksheets:
            for merged in sheet.merged_cells.ranges:
                target.merge_cells(start_row=merged.min_row + row_offset, start_column=merged.min_col,
                                   end_row=merged.max_row + row_offset, end_column=merged.max_col)
            for row in sheet.iter_rows():
                for cell in row:
                    copy_cell(cell, target.cell(row=cell.row + row_offset, column=cell.column))
            copy_dimensions(sheet, target, row_offset)
            row_offset += sheet.max_row + 1
            target.merge_cells(f"A{row_offset}:{get_column_letter(sheet.max_column)}{row_offset}")
        source_book.close()
    book.save(output)


def copy_into_own_sheets(sources, output):
    book = Workbook()
    book.remove(book.active)
    for path in sources:
        stem = os.path.basename(path)[:-5]
        source_book = load_workbook(path)
        for sheet in source_book.worksheets:
            target = book.create_sheet(f"{stem}_{sheet.title}")
            for merged in sheet.merged_cells.ranges:
                target.merge_cells(merged.coord)
            for row in sheet.iter_rows():
                for cell in row:
                    copy_cell(cell, target.cell(row=cell.row, column=cell.column))
            copy_dimensions(sheet, target, 0)
        source_book.close()
    book.save(output)


def main():
    mode, output, sources = sys.argv[1], sys.argv[2], sys.argv[3:]
    if mode == "book":
        stack_into_one_sheet(sources, output)
    elif mode == "sheets":
        copy_into_own_sheets(sources, output)
    else:
        sys.exit(f"unknown mode {mode!r}")


if __name__ == "__main__":
    main()
