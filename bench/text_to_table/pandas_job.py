#!/usr/bin/env python3
"""The yardstick: the same text table into a workbook with pandas, every
field kept as text (dtype=str) so that no ID number is lost.

usage: pandas_job.py IN.csv OUT.xlsx"""
import sys

import pandas


def main() -> None:
    table = pandas.read_csv(sys.argv[1], dtype=str, encoding="gb18030", keep_default_na=False)
    table.to_excel(sys.argv[2], sheet_name="data", index=False)


if __name__ == "__main__":
    main()
