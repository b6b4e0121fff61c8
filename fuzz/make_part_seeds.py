#!/usr/bin/python3
"""Seeds for fuzz_part_xml: the parts of the fixture workbooks, each behind the
byte that makes the target put it in that part's place.

    make_part_seeds.py OUTPUT_DIR WORKBOOK...
"""

import hashlib
import os
import sys
import zipfile

# In the order of the target's `choices`.
KINDS = [("worksheets/", 0), ("sharedStrings", 1), ("styles", 2), ("workbook.xml.rels", 4), ("workbook.xml", 3),
         ("[Content_Types]", 5)]


def kind_of(name):
    for key, selector in KINDS:
        if key in name:
            return selector
    return None


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for path in sys.argv[2:]:
        try:
            archive = zipfile.ZipFile(path)
        except (zipfile.BadZipFile, OSError):
            continue
        with archive:
            for info in archive.infolist():
                selector = kind_of(info.filename)
                if selector is None or info.file_size > 200_000:
                    continue
                try:
                    data = bytes([selector]) + archive.read(info.filename)
                except Exception:
                    continue
                name = hashlib.sha1(data).hexdigest()
                with open(os.path.join(out_dir, name), "wb") as f:
                    f.write(data)


if __name__ == "__main__":
    main()
