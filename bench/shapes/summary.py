#!/usr/bin/python3
"""The table of bench/shapes/run.sh and its verdicts against the targets.

usage: summary.py WORK FILES ROWS COLS JOIN_ROWS YARDSTICKS SHAPE...
WORK holds SHAPE.JOB.measure ("wall user system peak-KiB") and SHAPE.JOB.floor
(compression_floor's line) for every job measured.
"""
import os
import sys

JOBS = ("merge-book", "merge-sheets", "extract", "read", "rmw")
# (our job, yardstick, "wall" speed-up at least or None, peak share at most or None)
YARDSTICKS = {
    "merge-book": [("openpyxl-book", None, 0.15)],
    "merge-sheets": [("openpyxl-sheets", None, 0.15)],
    "extract": [("pandas-extract", 40, 0.5), ("openpyxl-extract", 25, None)],
    "rmw": [("openpyxl-rmw", None, None)],
}
FLOOR_TIMES = {"merge-book": 2.0, "merge-sheets": 2.0}      # CPU at most this many floors
CELLS_PER_CPU_SECOND = {"read": 6e6, "rmw": 4e6}
SYSTEM_SHARE = 0.2                                         # system time at most this share of user time


def measure(work, name):
    path = os.path.join(work, name + ".measure")
    if not os.path.exists(path):
        return None
    wall, user, system, peak = open(path).read().split()
    return {"wall": float(wall), "user": float(user), "system": float(system), "peak": int(peak) / 1024}


def floor(work, name):
    fields = open(os.path.join(work, name + ".floor")).read().split()
    return dict(zip(fields[0::2], (float(v) for v in fields[1::2])))


def main():
    work, files, rows, cols, join_rows, yardsticks = sys.argv[1], *map(int, sys.argv[2:7])
    shapes = sys.argv[7:]
    cells = {"merge-book": files * rows * cols, "merge-sheets": files * rows * cols,
             "extract": 3 * (join_rows + 1) * 4, "read": files * rows * cols, "rmw": files * rows * cols}
    print(f"\n== shapes summary: stacking {files} books of {rows:,} x {cols}; extract 3 x {join_rows:,} x 4; "
          f"read and rmw one book of {files * rows:,} x {cols}")
    print(f"{'shape':7} {'job':13} {'wall s':>7} {'user s':>7} {'sys s':>6} {'sys/usr':>7} {'peak MiB':>8} "
          f"{'floor s':>7} {'cpu/floor':>9} {'M cells/cpu s':>13}")
    missed = []
    comparisons = []
    for shape in shapes:
        for job in JOBS:
            ours = measure(work, f"{shape}.{job}")
            low = floor(work, f"{shape}.{job}")
            cpu = ours["user"] + ours["system"]
            share = ours["system"] / ours["user"] if ours["user"] > 0 else 0.0
            times_floor = cpu / low["floor"] if low["floor"] > 0 else float("inf")
            rate = cells[job] / cpu if cpu > 0 else float("inf")
            print(f"{shape:7} {job:13} {ours['wall']:7.2f} {ours['user']:7.2f} {ours['system']:6.2f} {share:7.2f} "
                  f"{ours['peak']:8.1f} {low['floor']:7.3f} {times_floor:9.1f} {rate / 1e6:13.2f}")
            if share > SYSTEM_SHARE:
                missed.append(f"{shape} {job}: system time {share:.2f} of user time (target <= {SYSTEM_SHARE})")
            if job in FLOOR_TIMES and times_floor > FLOOR_TIMES[job]:
                missed.append(f"{shape} {job}: CPU {times_floor:.1f}x the floor (target <= {FLOOR_TIMES[job]:.0f}x)")
            if job in CELLS_PER_CPU_SECOND and rate < CELLS_PER_CPU_SECOND[job]:
                missed.append(f"{shape} {job}: {rate / 1e6:.2f} M cells per CPU second "
                              f"(target >= {CELLS_PER_CPU_SECOND[job] / 1e6:.0f} M)")
            if not yardsticks:
                continue
            for theirs_name, speed_target, peak_target in YARDSTICKS.get(job, []):
                theirs = measure(work, f"{shape}.{theirs_name}")
                speed = theirs["wall"] / ours["wall"]
                cpu_speed = (theirs["user"] + theirs["system"]) / cpu
                peak_share = ours["peak"] / theirs["peak"]
                comparisons.append(f"{shape:7} {job:13} vs {theirs_name:17} {theirs['wall']:7.2f} s "
                                   f"{theirs['peak']:7.1f} MiB: {speed:6.1f}x wall, {cpu_speed:6.1f}x CPU, "
                                   f"peak {peak_share:.2f} of its")
                if speed_target is not None and speed < speed_target:
                    missed.append(f"{shape} {job}: {speed:.1f}x {theirs_name} in wall time (target >= {speed_target}x)")
                if peak_target is not None and peak_share > peak_target:
                    missed.append(f"{shape} {job}: peak memory {peak_share:.2f} of {theirs_name}'s "
                                  f"(target <= {peak_target})")
    if comparisons:
        print("\n== against the yardsticks (run once each)")
        print("\n".join(comparisons))
    print()
    for line in missed:
        print(f"MISSED {line}")
    print("shapes: all targets met" if not missed else f"shapes: {len(missed)} targets missed")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
