#!/usr/bin/python3
"""Desktop test of the rule presets of "表格提取为单行": the real talvor on Xvfb
with a stand-in zenity. The first start picks two cells on the preview and
clicks "保存规则"; talvor-cli runs the saved file; a fresh start (the same
settings folder) clicks "载入规则", shows the rules, opens "保存规则" in the
folder saved to before, and runs: its summary equals the CLI's."""

import pathlib
import shutil
import subprocess
import sys
import tempfile

import openpyxl

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from desktop_session import Session, desktop_arguments, fail, wait_for  # noqa: E402
from forms_desktop import FORMS, make_forms  # noqa: E402

def to_rule_step(session, forms):
    session.click("表格提取为单行")
    session.click("开始")
    session.answer(*forms)
    session.click("选择源文件")
    session.wait_widget(f"已选择 {len(forms)} 个文件")
    session.click("下一步")
    session.wait_widget("载入规则")


def rows_of(path):
    return [row[:2] for row in openpyxl.load_workbook(path)["Sheet1"].iter_rows(values_only=True)]


def save_dialog_calls(session):
    if not session.calls.exists():
        return []
    calls = [line.split("\x1f") for line in session.calls.read_text(encoding="utf-8").splitlines()]
    return [call for call in calls if "--save" in call]


def main():
    args = desktop_arguments()
    shared = pathlib.Path(tempfile.mkdtemp(prefix="talvor-presets-"))
    out = pathlib.Path(args.out)
    try:
        forms = make_forms(shared / "月报")
        rules = shared / "每月规则" / "门店月报规则.txt"
        rules.parent.mkdir()
        config_home = shared / "config"

        first = Session(args.program, args.assets, out / "first", config_home)
        try:
            to_rule_step(first, forms)
            for cell in ("B2", "B3"):
                first.click(f"cell {cell}")
                first.click("选择需要导出的数据")
                first.wait_widget(f"in.Sheet1.{cell}")
            first.answer(rules)
            first.click("保存规则")
            first.wait_widget(f"规则已保存: {rules}")
            first.screenshot("saved")
            calls = save_dialog_calls(first)
            if not calls or not any(arg.endswith("规则.txt") for arg in calls[-1]):
                fail(f"the save dialog did not propose 规则.txt: {calls}")
            first.close()
        finally:
            first.finish()

        text = rules.read_text(encoding="utf-8")
        if "[record]\nin.Sheet1.B2\nin.Sheet1.B3\n" not in text:
            fail(f"the saved rules are {text!r}")
        by_cli = shared / "命令行.xlsx"
        run = subprocess.run([args.cli, "table-to-row", "-r", str(rules), "-o", str(by_cli), *map(str, forms)],
                             capture_output=True, text=True)
        if run.returncode != 0:
            fail(f"talvor-cli did not run the saved rules: {run.stderr}")

        second = Session(args.program, args.assets, out / "second", config_home)
        try:
            to_rule_step(second, forms)
            second.screenshot("before-load")
            second.answer(rules)
            second.click("载入规则")
            second.wait_widget(f"规则已载入: {rules}")
            second.wait_widget("in.Sheet1.B2")
            second.wait_widget("in.Sheet1.B3")
            second.screenshot("loaded")
            # "保存规则" opens where the rules were saved last time; cancelled, it changes nothing.
            second.answer("cancel")
            second.click("保存规则")
            calls = wait_for(lambda: save_dialog_calls(second), 20, "the save dialog")
            if not calls or f"--filename={rules.parent}/规则.txt" not in calls[-1]:
                fail(f"the save dialog did not open in the folder saved to before: {calls}")
            second.wait_widget(f"规则已载入: {rules}")
            second.click("下一步")
            second.wait_widget(str(forms[0].parent / "output.xlsx"))
            second.click("下一步")
            second.process()
            second.screenshot("processed")
            second.close()
        finally:
            second.finish()

        by_window = forms[0].parent / "output.xlsx"
        if rows_of(by_window) != rows_of(by_cli) or rows_of(by_window)[1:] != [(m, t) for _, m, t in FORMS]:
            fail(f"the window's summary {rows_of(by_window)} differs from the CLI's {rows_of(by_cli)}")
        print(f"passed; screenshots in {out}")
    finally:
        shutil.rmtree(shared, ignore_errors=True)


if __name__ == "__main__":
    main()
