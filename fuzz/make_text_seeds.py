#!/usr/bin/env python3
"""Writes the seeds of fuzz_text_table into the folder given: small text
tables in each encoding and delimiter, behind the byte that picks the
settings (0 = everything detected; see fuzz_text_table.cpp)."""
import os
import sys

TABLES = {
    "ids_gbk": ("姓名,身份证号,卡号\n张三,11010519491231002X,6222020200112345678\n", "gb18030"),
    "four_byte_gb18030": ("名称\r\n𠀀€\r\n", "gb18030"),
    "utf8_mark": ("\ufeff名称,数量\n苹果,12\n", "utf-8"),
    "utf16le": ("\ufeff名称\t数量\r\n桃\t7%\r\n", "utf-16-le"),
    "utf16be": ("\ufeff名称;数量\n杏;1.234,5\n", "utf-16-be"),
    "quotes": ('name,note\r\n"Li, Lei","line one\r\nline ""two"""\r\nWang,"a\nb"\n', "utf-8"),
    "pipe_cr": ("code|qty\r001|5\r002|6", "utf-8"),
    "spaces": ("code   qty  price\n  A1  2  3.25\nB2 4   5\n", "utf-8"),
    "ragged": ("a,b,c\n1\n2,3,4,5\n\n6,,7\n", "utf-8"),
    "dates": ("2024-01-05,2024/1/5,2024年1月5日,2024-01-05 08:30,2024/1/5 08:30:15,2024-02-30,01/02/2024\n", "utf-8"),
    # A literal "_x007B" that runs into a control character the writer escapes.
    "escape_lookalike": ("code,note\n0_x007B\x18,_x0041_\n", "utf-8"),
    "numbers": ("-12.5\t+3\t12.5%\t1,234,567.89\t12,34\t007\t=cmd|' /C calc'!A0\t@x\n", "utf-8"),
}


def main() -> None:
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, (text, encoding) in TABLES.items():
        body = text.encode(encoding)
        # Detected settings, and the same text with its encoding and delimiter given.
        with open(os.path.join(folder, name), "wb") as out:
            out.write(bytes([0]) + body)
        with open(os.path.join(folder, name + "_given"), "wb") as out:
            out.write(bytes([7 + 30]) + body)


if __name__ == "__main__":
    main()
