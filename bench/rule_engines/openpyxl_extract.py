#!/usr/bin/python3
"""The extract job done with openpyxl at its fastest (read-only and write-only
modes), for comparison: a full outer join of the books on their key column A,
keys in the order first met, the headers of row 1 on top."""
import sys

import openpyxl


def main(output, inputs):
    headers = []
    books = []
    for index, path in enumerate(inputs):
        sheet = openpyxl.load_workbook(path, read_only=True, data_only=True)["Sheet1"]
        rows = sheet.iter_rows(values_only=True)
        head = next(rows)
        headers.extend(head if index == 0 else head[1:])
        records = {}
        for row in rows:
            if row[0] is not None and row[0] != "":
                records[row[0]] = row[1:4]
        books.append(records)

    keys = {}
    for records in books:
        for key in records:
            keys.setdefault(key, None)

    out = openpyxl.Workbook(write_only=True)
    sheet = out.create_sheet("Sheet1")
    sheet.append(headers)
    empty = (None, None, None)
    for key in keys:
        line = [key]
        for records in books:
            line.extend(records.get(key, empty))
        sheet.append(line)
    out.save(output)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
