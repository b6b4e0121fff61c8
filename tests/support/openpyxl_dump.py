#!/usr/bin/python3
"""Prints what openpyxl sees in a workbook, in the line format described in
tests/support/openpyxl_view.hpp. Run with Debian's /usr/bin/python3.

    openpyxl_dump.py WORKBOOK

Exit 0 with the dump on standard output; 1 with the reader's error on
standard error when openpyxl cannot read the file.
"""

import decimal
import sys

import openpyxl
import openpyxl.worksheet._reader as sheet_reader
from openpyxl.utils import get_column_letter
from openpyxl.utils.datetime import CALENDAR_MAC_1904
from openpyxl.worksheet.worksheet import Worksheet

# Keep date cells as the serial numbers stored in the file: the workbook layer
# renders them that way, and converting to datetime and back loses digits.
sheet_reader.from_excel = lambda value, *args, **kwargs: value
# Keep the cells a merged range covers as the file has them: openpyxl would
# otherwise replace each of them, present or not, by a placeholder cell.
Worksheet._clean_merge_range = lambda self, merged_range: None


def escape(text):
    return (text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r"))


def number_text(value):
    """Shortest round-trip decimal, never in exponent form, no fraction for whole numbers."""
    if isinstance(value, bool):
        return "TRUE" if value else "FALSE"
    if isinstance(value, int):
        return str(value)
    text = format(decimal.Decimal(repr(float(value))), "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def cell_kind_and_text(cell):
    value = cell.value
    if value is None:
        return "empty", ""
    if cell.data_type == "e":
        return "e", str(value)
    if isinstance(value, bool):
        return "b", number_text(value)
    if isinstance(value, (int, float)):
        return ("d" if cell.data_type == "d" else "n"), number_text(value)
    return "s", str(value)


def color_text(color):
    """rgb:FFFF0000, theme:4, indexed:12 or auto, with ~tint when there is one; "" for none."""
    if color is None:
        return ""
    kind = color.type
    value = color.value
    text = f"{kind}:{value}" if kind != "auto" else "auto"
    if color.tint:
        text += "~" + number_text(color.tint)
    return text


def flag(value):
    return "1" if value else "0"


def style_fields(cell):
    font = cell.font
    font_text = ";".join([
        f"name={font.name or ''}", f"size={number_text(font.sz) if font.sz is not None else ''}",
        f"b={flag(font.b)}", f"i={flag(font.i)}", f"u={font.u or ''}", f"strike={flag(font.strike)}",
        f"vert={font.vertAlign or ''}", f"color={color_text(font.color)}"])
    fill = cell.fill
    if getattr(fill, "patternType", None) is not None or fill.tagname == "patternFill":
        fill_text = ";".join([f"pattern={fill.patternType or 'none'}", f"fg={color_text(fill.fgColor)}",
                              f"bg={color_text(fill.bgColor)}"])
    else:
        stops = ",".join(f"{number_text(stop.position)}@{color_text(stop.color)}" for stop in fill.stop)
        fill_text = f"gradient={fill.type};degree={number_text(fill.degree)};stops={stops}"
    border = cell.border
    sides = []
    for side_name in ("left", "right", "top", "bottom", "diagonal"):
        side = getattr(border, side_name)
        style = side.style if side is not None else None
        sides.append(f"{side_name}={style or ''}/{color_text(side.color) if style else ''}")
    sides.append(f"up={flag(border.diagonalUp)}")
    sides.append(f"down={flag(border.diagonalDown)}")
    alignment = cell.alignment
    alignment_text = ";".join([
        f"h={alignment.horizontal or ''}", f"v={alignment.vertical or ''}", f"wrap={flag(alignment.wrap_text)}",
        f"rotation={number_text(alignment.text_rotation or 0)}", f"indent={number_text(alignment.indent or 0)}",
        f"shrink={flag(alignment.shrink_to_fit)}"])
    protection = cell.protection
    protection_text = f"locked={flag(protection.locked)};hidden={flag(protection.hidden)}"
    return [cell.number_format, font_text, fill_text, ";".join(sides), alignment_text, protection_text]


def line(*fields):
    sys.stdout.write("\t".join(escape(str(field)) for field in fields) + "\n")


def dump(path):
    values = openpyxl.load_workbook(path, data_only=True)
    formulas = openpyxl.load_workbook(path, data_only=False)
    line("book", "epoch", "1904" if values.epoch == CALENDAR_MAC_1904 else "1900")
    for sheet in values.worksheets:
        formula_sheet = formulas[sheet.title]
        line("sheet", sheet.title, sheet.sheet_state)
        for (row, col) in sorted(sheet._cells):
            cell = sheet._cells[(row, col)]
            address = f"{get_column_letter(col)}{row}"
            kind, text = cell_kind_and_text(cell)
            line("cell", address, kind, text)
            line("style", address, *style_fields(cell))
            formula_cell = formula_sheet._cells.get((row, col))
            if formula_cell is not None and formula_cell.data_type == "f":
                formula = formula_cell.value
                formula = formula.text if hasattr(formula, "text") else str(formula)
                line("formula", address, formula[1:] if formula.startswith("=") else formula)
        for merged in sheet.merged_cells.ranges:
            line("merge", merged.coord)
        columns = sorted(sheet.column_dimensions.values(), key=lambda d: d.min or 0)
        for dimension in columns:
            if dimension.min is None:
                continue
            width = "" if dimension.width is None else number_text(dimension.width)
            line("col", dimension.min, dimension.max or dimension.min, width, int(bool(dimension.hidden)))
        for number in sorted(sheet.row_dimensions):
            dimension = sheet.row_dimensions[number]
            if dimension.ht is None and not dimension.hidden:
                continue
            height = "" if dimension.ht is None else number_text(dimension.ht)
            line("row", number, height, int(bool(dimension.hidden)))


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: openpyxl_dump.py WORKBOOK\n")
        return 2
    try:
        dump(sys.argv[1])
    except Exception as error:  # any reader failure is the answer the caller wants
        sys.stderr.write(f"{sys.argv[1]}: {type(error).__name__}: {error}\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
