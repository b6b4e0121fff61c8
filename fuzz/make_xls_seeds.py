#!/usr/bin/python3
"""Seeds for fuzz_xls_stream: the Workbook (or Book) stream of each .xls given.

    make_xls_seeds.py OUTPUT_DIR WORKBOOK.xls...
"""

import io
import os
import sys

import xlrd.compdoc


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for path in sys.argv[2:]:
        try:
            with open(path, "rb") as f:
                doc = xlrd.compdoc.CompDoc(f.read(), logfile=io.StringIO())
            stream = doc.get_named_stream("Workbook") or doc.get_named_stream("Book")
        except Exception:  # hostile fixtures have no readable stream: they seed the file target only
            continue
        if stream:
            with open(os.path.join(out, os.path.basename(path) + ".stream"), "wb") as f:
                f.write(stream)


if __name__ == "__main__":
    main()
