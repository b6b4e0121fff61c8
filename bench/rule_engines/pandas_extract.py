#!/usr/bin/python3
"""The extract job as a pandas user would write it: read_excel of each book,
a full outer join on the key column, to_excel. Keys in the order first met
(merge with how="outer" and sort=False keeps the left keys' order, then the
keys only the right side has)."""
import sys

import pandas as pd


def main(output, inputs):
    frames = [pd.read_excel(path, sheet_name="Sheet1") for path in inputs]
    key = frames[0].columns[0]
    joined = frames[0]
    for frame in frames[1:]:
        joined = joined.merge(frame.rename(columns={frame.columns[0]: key}), on=key, how="outer", sort=False)
    joined.to_excel(output, sheet_name="Sheet1", index=False)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
