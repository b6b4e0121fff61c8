#!/usr/bin/python3
"""The window at the display scales of Windows' 100 %, 150 % and 200 %: the
same walk through the pages (welcome, the stacking wizard's greeting, files,
options, output and processing pages, the masking rules page, the sponsor
page) at Xft.dpi 96, 144 and 192, where GLFW reports a content scale of 1, 1.5
and 2. Every named widget drawn at scale 1 must be drawn at scale s where it
was, s times as far from the window's corner and s times as big: a size left
in pixels (a button, a margin, a column, a picture) breaks the proportion and
fails the test with the widget's name. The buttons must lie inside the window
and must not overlap one another. Each column of the preview tables (the
options page's first rows and its table of columns, the masking rules' sample)
must be at least as wide as its name: a table that first shows after a
background read and gets no frames to fit its columns stays a few pixels
wide. A long column name on the masking rules page ends before the kind list
beside it, and shows whole under the pointer. Screenshots of each page at each scale go to the output folder."""

import pathlib
import sys
import tempfile


sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from desktop_session import Session, desktop_arguments, fail, narrow_columns, wait_for, write_books  # noqa: E402
import window_smoke  # noqa: E402

SCALES = {96: 1.0, 144: 1.5, 192: 2.0}
# Big enough for the window at scale 2 (860 x 600 points).
SCREEN = "2000x1500x24"
# Rounding each font to whole pixels and each item to the pixel grid moves a
# widget a few pixels; a size left unscaled moves it by its own size times
# (s - 1), 10 pixels and more for the smallest margins the pages keep.
SLACK_PIXELS = 4.0
SLACK_SHARE = 0.03
# The preview tables each page must show, by the name their columns are probed under.
PREVIEW_TABLES = {"options": ("stack_head", "stack_matrix"), "mask-rules": ("mask_sample",)}
BUTTONS = ("下一步", "上一步", "取消", "完成", "开始", "开始处理", "选择源文件", "📂 浏览", "浏览...",
           "打开文件", "打开所在文件夹", "保存规则", "载入规则")


# A header long enough to reach the masking rules' kind list, where it is cut.
LONG_HEADER = "回访记录（客户经理每月填写，仅供内部参考，请勿外传）"


def make_inputs(folder):
    header = ["姓名", "手机号", "金额", LONG_HEADER]
    return write_books(folder, "客户", "客户", ([header, ["王芳", "13812345678", 12, "已回访"]],
                                               [header, ["李强", "15011112222", 30, "未接通"]]))


def page(session, name, shots):
    """The widgets of the page as it settled, and its screenshot."""
    session.settled_widget("多薄提取为单薄")
    session.screenshot(name)
    shots[name] = session.widgets()


def walk(session, inputs):
    shots = {}
    page(session, "welcome", shots)
    session.click("多薄提取为单薄")
    session.wait_widget("开始")
    page(session, "greeting", shots)
    session.click("开始")
    session.answer(*inputs)
    session.click("选择源文件")
    session.wait_widget("已选择 2 个文件")
    page(session, "files", shots)
    session.click("下一步")
    session.wait_widget("##header_rows")
    # One header row and columns matched by it: the first rows and the table of
    # columns, each read anew after its change.
    session.click("##header_rows")
    session.type_text("1")
    session.click("按表头对齐列 (列的顺序不同也能放到同名列下)")
    session.wait_widget("列对照表", 60)
    wait_for(lambda: session.widget("正在读取…") is None, 60, "the options page's preview")
    page(session, "options", shots)
    session.click("下一步")
    session.wait_widget("📂 浏览")
    page(session, "output", shots)
    session.click("下一步")
    session.process()
    session.wait_widget("打开所在文件夹")
    page(session, "processed", shots)
    session.click("完成")
    session.wait_widget("🎉 转换完成！")
    page(session, "finished", shots)

    session.click("数据脱敏")
    session.click("开始")
    session.answer(*inputs)
    session.click("选择源文件")
    session.wait_widget("已选择 2 个文件")
    session.click("下一步")
    session.wait_widget("kind B 手机号")
    page(session, "mask-rules", shots)
    # Ticked, the long header gets a kind list beside it and stops short of it.
    session.click("mask D")
    session.wait_widget("kind D")
    page(session, "mask-long-name", shots)
    # Resting on it, the pointer shows the whole name.
    _, x0, y0, x1, y1 = session.widget("name D")
    window_smoke.run(session.env, "xdotool", "mousemove", "--window", str(session.window), str(int((x0 + x1) / 2)),
                     str(int((y0 + y1) / 2)))
    session.wait_widget(f"D {LONG_HEADER}", 10)
    session.screenshot("mask-long-name-whole")

    session.click("赞助")
    session.wait_widget("assets/sponsor/wxpay.png")
    page(session, "sponsor", shots)
    return shots


def long_name_faults(page_name, widgets):
    """The long header of the masking rules must end before its kind list."""
    name, kind = widgets.get("name D"), widgets.get("kind D")
    if name is None or kind is None:
        return [f"{page_name}: the long column name or its kind list is not shown"]
    if name[3] > kind[1]:
        return [f"{page_name}: the long column name ends at {name[3]:g}, past its kind list at {kind[1]:g}"]
    return []


def window_size(session):
    geometry = dict(line.split("=", 1) for line in window_smoke.run(
        session.env, "xdotool", "getwindowgeometry", "--shell", str(session.window)).stdout.split())
    return int(geometry["WIDTH"]), int(geometry["HEIGHT"])


def near(expected, seen, extent):
    return abs(expected - seen) <= SLACK_PIXELS + SLACK_SHARE * extent


def compare(page_name, plain, scaled, scale, size):
    """Lines naming each widget of `plain` that is not where and as big as it
    should be in `scaled`."""
    faults = []
    width, height = size
    for label, (_, x0, y0, x1, y1) in plain.items():
        if label not in scaled:
            continue
        _, sx0, sy0, sx1, sy1 = scaled[label]
        wanted = (x0 * scale, y0 * scale, x1 * scale, y1 * scale)
        seen = (sx0, sy0, sx1, sy1)
        extents = (width, height, width, height)
        if not all(near(w, s, e) for w, s, e in zip(wanted, seen, extents)):
            faults.append(f"{page_name}: {label!r} at {tuple(round(v) for v in seen)}, "
                          f"expected {tuple(round(v) for v in wanted)} (scale 1: {(x0, y0, x1, y1)})")
    return faults


def button_faults(page_name, widgets, size):
    faults = []
    width, height = size
    shown = [(label, widgets[label][1:]) for label in BUTTONS if label in widgets]
    for label, (x0, y0, x1, y1) in shown:
        if x0 < 0 or y0 < 0 or x1 > width + 1 or y1 > height + 1:
            faults.append(f"{page_name}: {label!r} at {(x0, y0, x1, y1)} lies outside the window {size}")
    for i, (label, (x0, y0, x1, y1)) in enumerate(shown):
        for other, (ox0, oy0, ox1, oy1) in shown[i + 1:]:
            if x0 < ox1 - 1 and ox0 < x1 - 1 and y0 < oy1 - 1 and oy0 < y1 - 1:
                faults.append(f"{page_name}: {label!r} and {other!r} overlap")
    return faults


def main():
    args = desktop_arguments()
    root = pathlib.Path(tempfile.mkdtemp(prefix="talvor-scaled-"))
    inputs = make_inputs(root / "inputs")
    walks = {}
    sizes = {}
    for dpi, scale in SCALES.items():
        session = Session(args.program, args.assets, pathlib.Path(args.out) / f"{dpi}dpi", screen=SCREEN, dpi=dpi)
        try:
            sizes[scale] = window_size(session)
            walks[scale] = walk(session, inputs)
            # Without it the window drew at another scale than the test compares.
            if f"display content scale {scale:.2f}" not in session.log_text():
                fail(f"at Xft.dpi {dpi} the window did not take the content scale {scale:.2f}")
            session.close()
        finally:
            session.finish()
    faults = []
    plain_size = sizes[1.0]
    for scale in (1.5, 2.0):
        size = sizes[scale]
        wanted = (round(plain_size[0] * scale), round(plain_size[1] * scale))
        if abs(size[0] - wanted[0]) > 2 or abs(size[1] - wanted[1]) > 2:
            faults.append(f"at scale {scale:g} the window is {size}, expected {wanted}")
        for name, plain in walks[1.0].items():
            faults += compare(f"{name} at {scale:g}", plain, walks[scale][name], scale, size)
    for scale, pages in walks.items():
        for name, widgets in pages.items():
            faults += button_faults(f"{name} at {scale:g}", widgets, sizes[scale])
            faults += narrow_columns(f"{name} at {scale:g}", widgets, PREVIEW_TABLES.get(name, ()))
            if name == "mask-long-name":
                faults += long_name_faults(f"{name} at {scale:g}", widgets)
    if faults:
        fail("\n".join(faults))
    compared = sum(len(set(plain) & set(walks[2.0][name])) for name, plain in walks[1.0].items())
    print(f"{compared} widgets on {len(walks[1.0])} pages in proportion at scales 1.5 and 2")


if __name__ == "__main__":
    main()
