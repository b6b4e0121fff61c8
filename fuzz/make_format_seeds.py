#!/usr/bin/python3
"""Seeds for fuzz_number_format: every case of tests/fixtures/number_formats/
expected.tsv as 8 bytes of its number, a flags byte (1 = the 1904 system,
2 = a text value) and the format code.

    make_format_seeds.py OUT_DIR expected.tsv
"""

import os
import struct
import sys


def main():
    out_dir, table = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    with open(table, encoding="utf-8") as f:
        next(f)
        for i, line in enumerate(f):
            system, code, value = line.rstrip("\n").split("\t")[:3]
            number = float(value[2:]) if value.startswith("n:") else 0.0
            flags = (1 if system == "1904" else 0) | (0 if value.startswith("n:") else 2)
            with open(os.path.join(out_dir, f"case{i:03}"), "wb") as out:
                out.write(struct.pack("<d", number) + bytes([flags]) + code.encode("utf-8"))


if __name__ == "__main__":
    main()
