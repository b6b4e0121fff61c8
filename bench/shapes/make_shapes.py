#!/usr/bin/python3
"""Writes the inputs of the shapes benchmark: the same tables in the three
shapes users' workbooks come in, each in its own folder.

  shared   text in a shared-strings table, one plain style: what Excel and WPS write
  inline   text inline in each cell (t="inlineStr"), no shared strings, no
           dimension: what exporters and streaming writers write
  styled   a filled-in form: shared strings, hundreds of styles (fonts, fills,
           borders, number formats) with every cell styled, column widths,
           taller rows, a merged title block every 20 rows

In each SHAPE folder:
  stack/src_01.xlsx ..  FILES books of ROWS x COLS cells (half text, half numbers)
  one.xlsx              one book of FILES*ROWS x COLS cells, for reading and read-modify-write
  join/A.xlsx B C       JOIN_ROWS rows under a header: a text key, a text column and two
                        numbers; keys overlap as in bench/rule_engines
  join.rules            the extract rules joining them on the key

The XML is written here directly (xlsxwriter has no inline strings); the
packages are deflated at zlib's level 6, as spreadsheet programs do.
Deterministic: the same bytes on every run.

usage: make_shapes.py OUT_DIR FILES ROWS COLS JOIN_ROWS
"""
import os
import sys
import zipfile
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rule_engines"))
from make_data import write_join_rules  # noqa: E402  (the same rules as bench/rule_engines)

SHAPES = ("shared", "inline", "styled")

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">\
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>\
<Default Extension="xml" ContentType="application/xml"/>\
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>\
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>\
<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>\
{sst}</Types>"""
SST_TYPE = ('<Override PartName="/xl/sharedStrings.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>')
ROOT_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">\
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" \
Target="xl/workbook.xml"/></Relationships>"""
WORKBOOK = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" \
xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">\
<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>"""
WORKBOOK_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">\
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" \
Target="worksheets/sheet1.xml"/>\
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" \
Target="styles.xml"/>{sst}</Relationships>"""
SST_REL = ('<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
           'sharedStrings" Target="sharedStrings.xml"/>')
SHEET_HEAD = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
              '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
              'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">')
STYLES_HEAD = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
               '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">')

# The styled shape's style table: every combination of these, as a form
# designer's copy-and-paste leaves them.
FONTS, FILLS, BORDERS, FORMATS = 12, 6, 4, 4
STYLE_COUNT = FONTS * FILLS * BORDERS * FORMATS  # 1152 cell formats
NUMBER_FORMATS = ["0.00", "#,##0", "0.0%", "yyyy-mm-dd"]
COLOURS = ["FFDDEBF7", "FFFCE4D6", "FFE2EFDA", "FFFFF2CC", "FFD9D9D9"]


def column_letters(col):  # 1-based
    letters = ""
    while col:
        col, rest = divmod(col - 1, 26)
        letters = chr(65 + rest) + letters
    return letters


def plain_styles():
    return (STYLES_HEAD + '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
            '<fills count="2"><fill><patternFill patternType="none"/></fill>'
            '<fill><patternFill patternType="gray125"/></fill></fills>'
            '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
            '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
            '<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>'
            '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>')


def form_styles():
    out = [STYLES_HEAD, f'<numFmts count="{FORMATS}">']
    out += [f'<numFmt numFmtId="{164 + i}" formatCode="{escape(code)}"/>' for i, code in enumerate(NUMBER_FORMATS)]
    out.append(f'</numFmts><fonts count="{FONTS}">')
    for i in range(FONTS):
        bold = "<b/>" if i % 2 else ""
        italic = "<i/>" if i % 3 == 2 else ""
        out.append(f'<font>{bold}{italic}<sz val="{9 + i % 6}"/><color rgb="FF{i * 20:02X}3060"/>'
                   f'<name val="{"宋体" if i % 4 else "Calibri"}"/><charset val="134"/></font>')
    out.append(f'</fonts><fills count="{FILLS + 2}"><fill><patternFill patternType="none"/></fill>'
               '<fill><patternFill patternType="gray125"/></fill>')
    for i in range(FILLS):
        out.append(f'<fill><patternFill patternType="solid"><fgColor rgb="{COLOURS[i % len(COLOURS)]}"/>'
                   '<bgColor indexed="64"/></patternFill></fill>')
    out.append(f'</fills><borders count="{BORDERS}">')
    for i in range(BORDERS):
        side = ["", ' style="thin"', ' style="medium"', ' style="dashed"'][i]
        colour = '<color indexed="64"/>' if side else ""
        out.append(f'<border><left{side}>{colour}</left><right{side}>{colour}</right>'
                   f'<top{side}>{colour}</top><bottom{side}>{colour}</bottom><diagonal/></border>')
    out.append('</borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>'
               f'</cellStyleXfs><cellXfs count="{STYLE_COUNT + 1}">'
               '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>')
    for n in range(STYLE_COUNT):
        font, rest = n % FONTS, n // FONTS
        fill, rest = rest % FILLS, rest // FILLS
        border, number = rest % BORDERS, rest // BORDERS
        out.append(f'<xf numFmtId="{164 + number}" fontId="{font}" fillId="{fill + 2}" borderId="{border}" xfId="0" '
                   'applyNumberFormat="1" applyFont="1" applyFill="1" applyBorder="1" applyAlignment="1">'
                   f'<alignment horizontal="{["left", "center", "right"][n % 3]}" vertical="center" '
                   f'wrapText="{n % 2}"/></xf>')
    out.append('</cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
               '</styleSheet>')
    return "".join(out)


class Book:
    """One sheet written as SHAPE; cells are added a row at a time."""

    def __init__(self, shape, cols):
        self.shape, self.cols = shape, cols
        self.strings, self.string_index = [], {}
        self.rows, self.merges = [], []
        self.last_row = 0

    def text_cell(self, ref, text, style):
        if self.shape == "inline":
            return f'<c r="{ref}"{style} t="inlineStr"><is><t>{escape(text)}</t></is></c>'
        index = self.string_index.get(text)
        if index is None:
            index = self.string_index[text] = len(self.strings)
            self.strings.append(text)
        return f'<c r="{ref}"{style} t="s"><v>{index}</v></c>'

    def add_row(self, number, values):
        styled = self.shape == "styled"
        cells = []
        for col, value in enumerate(values, 1):
            if value is None:
                continue
            ref = f"{column_letters(col)}{number}"
            style = f' s="{1 + (number * 7 + col * 13) % STYLE_COUNT}"' if styled else ""
            if value == "":
                cells.append(f'<c r="{ref}"{style}/>')
            elif isinstance(value, str):
                cells.append(self.text_cell(ref, value, style))
            else:
                cells.append(f'<c r="{ref}"{style}><v>{value!r}</v></c>')
        attributes = ""
        if self.shape == "shared":
            attributes = f' spans="1:{self.cols}"'
        elif styled and number % 5 == 0:
            attributes = f' spans="1:{self.cols}" ht="{18 + number % 3 * 3}" customHeight="1"'
        elif styled:
            attributes = f' spans="1:{self.cols}"'
        self.rows.append(f'<row r="{number}"{attributes}>{"".join(cells)}</row>')
        self.last_row = number

    def sheet_xml(self):
        out = [SHEET_HEAD]
        if self.shape != "inline":
            out.append(f'<dimension ref="A1:{column_letters(self.cols)}{max(self.last_row, 1)}"/>')
            out.append('<sheetViews><sheetView workbookViewId="0"/></sheetViews>'
                       '<sheetFormatPr defaultRowHeight="15"/>')
        if self.shape == "styled":
            out.append("<cols>")
            out += [f'<col min="{c}" max="{c}" width="{8 + (c * 5) % 19}.5" customWidth="1"/>'
                    for c in range(1, self.cols + 1)]
            out.append("</cols>")
        out.append("<sheetData>")
        out += self.rows
        out.append("</sheetData>")
        if self.merges:
            out.append(f'<mergeCells count="{len(self.merges)}">')
            out += [f'<mergeCell ref="{m}"/>' for m in self.merges]
            out.append("</mergeCells>")
        out.append('<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
                   "</worksheet>")
        return "".join(out)

    def save(self, path):
        shared = self.shape != "inline"
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as package:
            package.writestr("[Content_Types].xml", CONTENT_TYPES.format(sst=SST_TYPE if shared else ""))
            package.writestr("_rels/.rels", ROOT_RELS)
            package.writestr("xl/workbook.xml", WORKBOOK)
            package.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS.format(sst=SST_REL if shared else ""))
            package.writestr("xl/styles.xml", form_styles() if self.shape == "styled" else plain_styles())
            package.writestr("xl/worksheets/sheet1.xml", self.sheet_xml())
            if shared:
                items = "".join(f"<si><t>{escape(s)}</t></si>" for s in self.strings)
                package.writestr("xl/sharedStrings.xml",
                                 '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                                 '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                                 f'count="{len(self.strings)}" uniqueCount="{len(self.strings)}">{items}</sst>')


def write_table(path, shape, index, rows, cols):
    """ROWS x COLS of text and numbers; the styled shape gets a merged title
    block (2 rows x 3 columns) every 20 rows, as forms have."""
    book = Book(shape, cols)
    blocks = shape == "styled" and cols >= 3
    for row in range(1, rows + 1):
        top = blocks and row % 20 == 1 and row < rows
        below = blocks and row % 20 == 2
        values = []
        for col in range(1, cols + 1):
            if (top or below) and col <= 3:
                # The cells a merge covers are kept, blank and styled, as Excel keeps them.
                values.append(f"第{row // 20 + 1}组 {index}" if top and col == 1 else "")
            elif col % 2:
                # Repeats as real columns do (a category, a name), so a shared table pays off.
                values.append(f"项目 {index}-{row % 997}-{col}")
            else:
                values.append(row * 0.25 + col + index)
        book.add_row(row, values)
        if top:
            book.merges.append(f"A{row}:C{row + 1}")
    book.save(path)


def write_join_book(path, shape, slug, first_key, rows):
    book = Book(shape, 4)
    book.add_row(1, ["id", f"{slug}_name", f"{slug}_qty", f"{slug}_price"])
    for i in range(rows):
        key = first_key + i
        book.add_row(i + 2, [f"K{key:07d}", f"{slug}-item-{key % 977}", (key * 31) % 1000, (key % 9973) / 4])
    book.save(path)


def main(out_dir, files, rows, cols, join_rows):
    for shape in SHAPES:
        folder = os.path.join(out_dir, shape)
        os.makedirs(os.path.join(folder, "stack"), exist_ok=True)
        os.makedirs(os.path.join(folder, "join"), exist_ok=True)
        for index in range(1, files + 1):
            write_table(os.path.join(folder, "stack", f"src_{index:02d}.xlsx"), shape, index, rows, cols)
        write_table(os.path.join(folder, "one.xlsx"), shape, 0, files * rows, cols)
        # B starts a third of the way into A's keys and C two thirds.
        for index, slug in enumerate("ABC"):
            write_join_book(os.path.join(folder, "join", f"{slug}.xlsx"), shape, slug,
                            index * join_rows // 3, join_rows)
        write_join_rules(os.path.join(folder, "join.rules"))


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit("usage: make_shapes.py OUT_DIR FILES ROWS COLS JOIN_ROWS")
    main(sys.argv[1], *(int(a) for a in sys.argv[2:]))
