#!/usr/bin/python3
"""talvor-cli.exe under wine against the native talvor-cli.

Every fixture workbook is dumped by both programs: standard output and exit
status must be the same. Then the four modes run on inputs with Chinese file
and folder names (and a Chinese rules file name); the workbooks written under
wine must be byte-identical to the native ones, and the traces on standard
output the same.
"""

import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile

from wine_env import wine_environment, windows_path

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print(f"FAIL: {message}", file=sys.stderr)


def run(command, env=None):
    return subprocess.run(command, capture_output=True, env=env, timeout=300)


def compare_dumps(native_cli, windows_cli, env, fixtures):
    workbooks = sorted(fixtures.glob("*.xlsx"))
    check(len(workbooks) > 0, f"no fixtures in {fixtures}")
    for workbook in workbooks:
        native = run([native_cli, "dump", str(workbook)])
        wine = run(["wine", windows_cli, "dump", windows_path(workbook)], env)
        check(native.returncode == wine.returncode,
              f"dump {workbook.name}: exit status {wine.returncode} under wine, {native.returncode} natively "
              f"({wine.stderr.decode(errors='replace').strip()})")
        check(native.stdout == wine.stdout, f"dump {workbook.name}: standard output differs")
        # Both name the same file and say the same about it.
        if native.returncode != 0:
            check(native.stderr.decode().split(": ")[-1] == wine.stderr.decode().split(": ")[-1],
                  f"dump {workbook.name}: error {wine.stderr!r} under wine, {native.stderr!r} natively")
    print(f"dump: {len(workbooks)} fixtures compared")


def make_inputs(root, fixtures):
    """Inputs under a Chinese folder: two stores' workbooks and a rules file per rule mode."""
    folder = root / "输入 文件夹"
    folder.mkdir()
    shutil.copy(fixtures / "grid_10x10.xlsx", folder / "店铺一.xlsx")
    shutil.copy(fixtures / "values_openpyxl.xlsx", folder / "店铺二.xlsx")
    shutil.copy(fixtures / "merges_openpyxl.xlsx", folder / "合并 单元格.xlsx")
    (folder / "汇总规则.txt").write_text("\ufeff[record]\nin.Sheet1.A1\nin.Sheet1.B2\nin.Sheet1.C3\n", encoding="utf-8")
    (folder / "关联规则.txt").write_text(
        "[setting]\nA.key = A1\nA.begin = 1\nB.key = A1\nB.begin = 1\n"
        "[record]\nA.Sheet1.A1\nA.Sheet1.B1\nB.Sheet1.A1\nB.Sheet1.B1\n", encoding="utf-8")
    return folder


def compare_modes(native_cli, windows_cli, env, fixtures):
    root = pathlib.Path(tempfile.mkdtemp(prefix="talvor-wine-cli-"))
    try:
        inputs = make_inputs(root, fixtures)
        books = [inputs / "店铺一.xlsx", inputs / "店铺二.xlsx", inputs / "合并 单元格.xlsx"]
        modes = [
            ("merge-book", [], books),
            ("merge-sheets", [], books),
            ("table-to-row", ["-r", inputs / "汇总规则.txt"], books[:2]),
            ("extract", ["-r", inputs / "关联规则.txt"], books[:2]),
        ]
        for mode, options, mode_inputs in modes:
            outputs = {}
            for side in ("native", "wine"):
                out_folder = root / f"输出_{side}"
                out_folder.mkdir(exist_ok=True)
                out = out_folder / f"{mode} 结果.xlsx"
                if side == "native":
                    command = [native_cli, mode, *map(str, options), "-o", str(out), *map(str, mode_inputs)]
                    result = run(command)
                else:
                    command = ["wine", windows_cli, mode, *[windows_path(o) if isinstance(o, pathlib.Path) else o
                                                           for o in options],
                               "-o", windows_path(out), *map(windows_path, mode_inputs)]
                    result = run(command, env)
                outputs[side] = (result, out)
            (native, native_out), (wine, wine_out) = outputs["native"], outputs["wine"]
            check(native.returncode == 0, f"{mode}: native run failed: {native.stderr.decode(errors='replace')}")
            check(wine.returncode == 0, f"{mode}: wine run failed ({wine.returncode}): "
                                        f"{wine.stderr.decode(errors='replace')}")
            check(native.stdout == wine.stdout, f"{mode}: standard output differs:\n{native.stdout!r}\n{wine.stdout!r}")
            if native_out.exists() and wine_out.exists():
                check(native_out.read_bytes() == wine_out.read_bytes(), f"{mode}: the written workbooks differ")
            else:
                check(False, f"{mode}: no workbook written ({native_out.exists()}, {wine_out.exists()})")
            print(f"{mode}: {'same bytes' if not failures else 'checked'}")
        # A Chinese output name in a missing folder is reported under its own name.
        missing = root / "不存在" / "结果.xlsx"
        wine = run(["wine", windows_cli, "merge-book", "-o", windows_path(missing), windows_path(books[0])], env)
        check(wine.returncode == 1, f"merge-book into a missing folder: exit status {wine.returncode}")
        check("结果.xlsx" in wine.stderr.decode("utf-8", errors="replace"),
              f"merge-book into a missing folder: error does not name the file: {wine.stderr!r}")
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--native-cli", required=True)
    parser.add_argument("--windows-cli", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--prefix", required=True, help="the wine prefix to use")
    args = parser.parse_args()
    env = wine_environment(pathlib.Path(args.prefix))
    fixtures = pathlib.Path(args.fixtures)
    native_cli = str(pathlib.Path(args.native_cli).resolve())
    windows_cli = windows_path(args.windows_cli)
    compare_dumps(native_cli, windows_cli, env, fixtures)
    compare_modes(native_cli, windows_cli, env, fixtures)
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        sys.exit(1)
    print("talvor-cli.exe under wine matches the native talvor-cli")


if __name__ == "__main__":
    main()
