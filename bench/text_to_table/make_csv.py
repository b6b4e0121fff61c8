#!/usr/bin/env python3
"""Writes the benchmark's text table: ROWS rows of ten mixed fields (ID
numbers, Chinese names, codes with leading zeros, amounts, percentages,
dates, times, phone numbers, counts, notes with quotes) in GB18030, as the
exports of payment platforms come. Deterministic: the same file every run.

usage: make_csv.py OUT ROWS"""
import random
import sys

SURNAMES = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗"
GIVEN = "伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超秀兰霞平刚"
NOTES = ["正常", "退款", "待审核", '含逗号, 的备注', '引号"内"容', "跨行\n备注", ""]


def main() -> None:
    out_path, rows = sys.argv[1], int(sys.argv[2])
    rng = random.Random(20240105)
    with open(out_path, "w", encoding="gb18030", newline="") as out:
        out.write("身份证号,姓名,编号,金额,费率,日期,时间,手机,数量,备注\r\n")
        for i in range(rows):
            id_number = f"{rng.randrange(110000, 660000)}{rng.randrange(1950, 2005)}{rng.randrange(1, 13):02d}" \
                        f"{rng.randrange(1, 29):02d}{rng.randrange(0, 1000):03d}{rng.choice('0123456789X')}"
            name = rng.choice(SURNAMES) + "".join(rng.choice(GIVEN) for _ in range(rng.randrange(1, 3)))
            code = f"{rng.randrange(0, 100000):06d}"
            amount = f"{rng.randrange(0, 10_000_000) / 100:.2f}"
            rate = f"{rng.randrange(0, 1000) / 100}%"
            date = f"2024-{rng.randrange(1, 13):02d}-{rng.randrange(1, 29):02d}"
            time = f"2024/{rng.randrange(1, 13)}/{rng.randrange(1, 29)} {rng.randrange(0, 24):02d}:{rng.randrange(0, 60):02d}:{rng.randrange(0, 60):02d}"
            phone = f"1{rng.randrange(30, 90)}{rng.randrange(0, 100_000_000):08d}"
            count = str(rng.randrange(1, 500))
            note = rng.choice(NOTES)
            if any(c in note for c in ',"\n'):
                note = '"' + note.replace('"', '""') + '"'
            out.write(",".join((id_number, name, code, amount, rate, date, time, phone, count, note)) + "\r\n")


if __name__ == "__main__":
    main()
