#!/usr/bin/python3
"""Draws Talvor's pictures under assets/ with ImageMagick, and the embedded
window icon header src/talvor/desktop/app_icon_png.inc.

Run from anywhere: /usr/bin/python3 assets/make_assets.py
Every picture is our own artwork made of simple shapes and text, so the
script can be run again to redraw them all.
"""

import hashlib
import pathlib
import subprocess

ROOT = pathlib.Path(__file__).resolve().parent
REPO = ROOT.parent
CONVERT = "/usr/bin/convert"
FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"


def im(out, *args):
    out = ROOT / out
    out.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run([CONVERT, *args, "-strip", "-define", "png:exclude-chunks=date,time", f"PNG32:{out}"],
                   check=True)


def canvas(w, h, fill="none"):
    return ["-size", f"{w}x{h}", f"xc:{fill}"]


def tile(color):
    """A rounded square of 64 points in a mode's colour."""
    return canvas(64, 64) + ["-fill", color, "-draw", "roundrectangle 2,2 61,61 12,12"]


def mode_icons():
    white = ["-fill", "white", "-stroke", "none"]
    im("multi_to_single_book/icon.png", *tile("#3C82DC"), *white,
       "-draw", "rectangle 14,12 40,34", "-fill", "#3C82DC", "-draw", "rectangle 17,15 37,31",
       "-fill", "white", "-draw", "rectangle 20,20 46,42", "-fill", "#3C82DC", "-draw", "rectangle 23,23 43,39",
       "-fill", "white", "-draw", "rectangle 26,28 52,50")
    im("multi_to_single_sheet/icon.png", *tile("#28B464"), *white,
       "-draw", "rectangle 12,14 52,46", "-fill", "#28B464",
       "-draw", "rectangle 15,17 49,25", "-draw", "rectangle 15,28 49,35", "-draw", "rectangle 15,38 49,43",
       "-fill", "white", "-draw", "rectangle 12,48 24,54", "-draw", "rectangle 26,48 38,54",
       "-draw", "rectangle 40,48 52,54")
    im("table_to_single_row/icon.png", *tile("#F0962D"), *white,
       "-draw", "rectangle 12,12 52,52", "-fill", "#F0962D",
       "-draw", "rectangle 15,15 49,23", "-draw", "rectangle 15,26 49,34", "-draw", "rectangle 15,37 49,49",
       "-fill", "#FFE0B0", "-draw", "rectangle 15,26 49,34")
    im("advanced_extract/icon.png", *tile("#8C5AD2"), *white,
       "-draw", "rectangle 12,12 22,52", "-draw", "rectangle 27,12 37,52", "-draw", "rectangle 42,12 52,52",
       "-fill", "#D8C6F5", "-draw", "rectangle 27,12 37,52")
    im("text_to_table/icon.png", *tile("#1E9BA0"), *white,
       "-draw", "rectangle 10,16 28,19", "-draw", "rectangle 10,25 28,28", "-draw", "rectangle 10,34 28,37",
       "-draw", "rectangle 10,43 24,46", "-draw", "polygon 31,28 37,31 31,34",
       "-draw", "rectangle 40,14 55,50", "-fill", "#1E9BA0",
       "-draw", "rectangle 43,17 52,24", "-draw", "rectangle 43,27 52,36", "-draw", "rectangle 43,39 52,47")
    im("datamask/icon.png", *tile("#7A8290"), *white,
       "-draw", "ellipse 32,32 22,13 0,360", "-fill", "#7A8290", "-draw", "circle 32,32 32,40",
       "-stroke", "white", "-strokewidth", "5", "-draw", "line 14,50 50,14")


def small_icons():
    im("sponsor/icon.png", *canvas(32, 32), "-fill", "#E0504A",
       "-draw", "circle 11,12 11,5", "-draw", "circle 21,12 21,5", "-draw", "polygon 4,15 28,15 16,28")
    im("start.png", *canvas(32, 32), "-fill", "#3C82DC", "-draw", "circle 16,16 16,2",
       "-fill", "white", "-draw", "polygon 12,9 24,16 12,23")
    im("plus.png", *canvas(32, 32), "-fill", "#8A8F98",
       "-draw", "roundrectangle 13,4 19,28 2,2", "-draw", "roundrectangle 4,13 28,19 2,2")
    im("to.png", *canvas(40, 32), "-fill", "#3C82DC",
       "-draw", "rectangle 3,13 24,19", "-draw", "polygon 22,5 37,16 22,27")
    im("file.png", *canvas(32, 32), "-fill", "#E8F0FC", "-stroke", "#3C82DC", "-strokewidth", "2",
       "-draw", "polygon 7,3 20,3 26,9 26,29 7,29", "-fill", "#3C82DC", "-stroke", "none",
       "-draw", "rectangle 11,14 22,15", "-draw", "rectangle 11,19 22,20", "-draw", "rectangle 11,24 18,25")


def code_picture(out, title, color, seed):
    """A square pattern in the style of a scan code, with a caption. It is
    artwork only and encodes nothing."""
    cells = 21
    size = 8
    digest = b""
    counter = 0
    while len(digest) * 8 < cells * cells:
        digest += hashlib.sha256(f"{seed}-{counter}".encode()).digest()
        counter += 1
    bits = "".join(f"{b:08b}" for b in digest)
    draws = []
    origin = 26

    def finder(cx, cy):
        x, y = origin + cx * size, origin + cy * size
        return [f"rectangle {x},{y} {x + 7 * size - 1},{y + 7 * size - 1}"]

    for r in range(cells):
        for c in range(cells):
            if (r < 8 and c < 8) or (r < 8 and c >= cells - 8) or (r >= cells - 8 and c < 8):
                continue
            if bits[r * cells + c] == "1":
                x, y = origin + c * size, origin + r * size
                draws.append(f"rectangle {x},{y} {x + size - 1},{y + size - 1}")
    args = canvas(220, 250, "white") + ["-fill", color, "-draw", "roundrectangle 0,0 219,249 14,14",
                                          "-fill", "white", "-draw", "roundrectangle 16,16 203,203 8,8",
                                          "-fill", "#202020"]
    for d in draws:
        args += ["-draw", d]
    for cx, cy in ((0, 0), (cells - 7, 0), (0, cells - 7)):
        x, y = origin + cx * size, origin + cy * size
        args += ["-fill", "#202020", "-draw", f"rectangle {x},{y} {x + 55},{y + 55}",
                 "-fill", "white", "-draw", f"rectangle {x + 8},{y + 8} {x + 47},{y + 47}",
                 "-fill", "#202020", "-draw", f"rectangle {x + 16},{y + 16} {x + 39},{y + 39}"]
    args += ["-font", FONT, "-pointsize", "18", "-fill", "white", "-gravity", "south",
             "-annotate", "+0+14", title]
    im(out, *args)


def sheet_picture(out, title, header, rows, accent, col_w=62):
    """A small spreadsheet drawn as a picture for the greeting pages."""
    row_h = 22
    width = col_w * len(header) + 2
    height = row_h * (len(rows) + 2) + 2
    args = canvas(width, height, "white") + ["-stroke", "#C8C8C8", "-fill", "#F4F4F4",
                                             "-draw", f"rectangle 0,0 {width - 1},{row_h - 1}",
                                             "-fill", accent, "-draw", f"rectangle 0,{row_h} {width - 1},{2 * row_h - 1}",
                                             "-fill", "none"]
    for r in range(len(rows) + 3):
        args += ["-draw", f"line 0,{min(r * row_h, height - 1)} {width - 1},{min(r * row_h, height - 1)}"]
    for c in range(len(header) + 1):
        x = min(c * col_w, width - 1)
        args += ["-draw", f"line {x},{row_h} {x},{height - 1}"]
    args += ["-stroke", "none", "-font", FONT, "-pointsize", "12", "-fill", "#303030",
             "-annotate", "+6+16", title]
    for c, text in enumerate(header):
        args += ["-fill", "white", "-annotate", f"+{c * col_w + 6}+{row_h + 16}", text]
    for r, row in enumerate(rows):
        for c, text in enumerate(row):
            args += ["-fill", "#303030", "-annotate", f"+{c * col_w + 6}+{(r + 2) * row_h + 16}", text]
    im(out, *args)


def text_picture(out, title, lines, accent):
    """A text export drawn as a picture: its name on a band, then its lines as written."""
    width, line_h = 236, 20
    height = line_h * (len(lines) + 1) + 10
    args = canvas(width, height, "white") + ["-stroke", "#C8C8C8", "-fill", "white",
                                             "-draw", f"rectangle 0,0 {width - 1},{height - 1}",
                                             "-stroke", "none", "-fill", accent,
                                             "-draw", f"rectangle 1,1 {width - 2},{line_h - 1}",
                                             "-font", FONT, "-pointsize", "12", "-fill", "white",
                                             "-annotate", "+6+15", title, "-fill", "#303030"]
    for r, text in enumerate(lines):
        args += ["-annotate", f"+6+{(r + 1) * line_h + 16}", text]
    im(out, *args)


def text_examples():
    text_picture("text_to_table/账单1.png", "账单1.csv · GBK",
                 ["身份证号,姓名,金额", "11010119900307123X,王芳,8200", "110101198511220021,李强,7600"], "#1E9BA0")
    text_picture("text_to_table/账单2.png", "账单2.txt · UTF-8",
                 ["身份证号;姓名;金额", "320102199201010012;赵敏;5300"], "#1E9BA0")
    sheet_picture("text_to_table/output.png", "output.xlsx", ["身份证号", "姓名", "金额"],
                  [["…07123X", "王芳", "8200"], ["…220021", "李强", "7600"], ["…010012", "赵敏", "5300"]],
                  "#28B464")


def mask_examples():
    header = ["姓名", "手机号", "身份证号"]
    sheet_picture("datamask/客户1.png", "客户1.xlsx", header,
                  [["王芳", "13812345678", "…0307123X"], ["李强", "13987654321", "…11220021"]], "#D2505A", 80)
    sheet_picture("datamask/客户2.png", "客户2.xlsx", header, [["欧阳锋", "15011112222", "…10150035"]], "#D2505A", 80)
    sheet_picture("datamask/output.png", "客户1_脱敏.xlsx", header,
                  [["王*", "138****5678", "…****123X"], ["李*", "139****4321", "…****0021"]], "#28B464", 80)


def examples():
    shop1 = [["苹果", "12", "3.5"], ["香蕉", "30", "2.0"], ["橙子", "18", "4.2"]]
    shop2 = [["苹果", "9", "3.5"], ["梨", "14", "3.0"]]
    header = ["商品", "数量", "单价"]
    for mode in ("multi_to_single_book", "multi_to_single_sheet"):
        sheet_picture(f"{mode}/门店1.png", "门店1.xlsx", header, shop1, "#3C82DC")
        sheet_picture(f"{mode}/门店2.png", "门店2.xlsx", header, shop2, "#3C82DC")
    sheet_picture("multi_to_single_book/output.png", "output.xlsx · Sheet1", header, shop1 + [["", "", ""]] + shop2,
                  "#28B464")
    sheet_picture("multi_to_single_sheet/output.png", "output.xlsx · 门店1_Sheet1, 门店2_Sheet1", header, shop1,
                  "#28B464")
    sheet_picture("table_to_single_row/门店1.png", "门店1.xlsx", ["门店", "店长", "营业额"],
                  [["一店", "王芳", "8200"]], "#F0962D")
    sheet_picture("table_to_single_row/门店2.png", "门店2.xlsx", ["门店", "店长", "营业额"],
                  [["二店", "李强", "7600"]], "#F0962D")
    sheet_picture("table_to_single_row/output.png", "output.xlsx", ["门店", "店长", "营业额"],
                  [["一店", "王芳", "8200"], ["二店", "李强", "7600"]], "#28B464")
    sheet_picture("advanced_extract/门店1-成本.png", "门店1 · 成本", ["商品", "成本"],
                  [["苹果", "2.1"], ["香蕉", "1.2"], ["橙子", "2.8"]], "#8C5AD2")
    sheet_picture("advanced_extract/门店1-销售.png", "门店1 · 销售", ["商品", "销量"],
                  [["香蕉", "30"], ["苹果", "12"], ["梨", "5"]], "#8C5AD2")
    sheet_picture("advanced_extract/output.png", "output.xlsx", ["商品", "成本", "销量"],
                  [["苹果", "2.1", "12"], ["香蕉", "1.2", "30"], ["橙子", "2.8", ""], ["梨", "", "5"]], "#28B464")


def welcome_banner():
    im("welcome/banner.png", *canvas(512, 120, "#3C82DC"),
       "-fill", "#5A9BE6", "-draw", "circle 450,20 520,60", "-fill", "#2F6FC2", "-draw", "circle 40,130 110,150",
       "-font", FONT, "-fill", "white", "-pointsize", "34", "-annotate", "+32+62", "Talvor-Excel",
       "-pointsize", "18", "-annotate", "+34+94", "多个表格，一键合并")


def app_icon():
    im("app_icon.png", *canvas(256, 256), "-fill", "#3C82DC", "-draw", "roundrectangle 8,8 247,247 48,48",
       "-fill", "white", "-draw", "rectangle 56,60 200,196", "-fill", "#3C82DC",
       "-draw", "rectangle 64,68 192,100", "-draw", "rectangle 64,108 124,148", "-draw", "rectangle 132,108 192,148",
       "-draw", "rectangle 64,156 124,188", "-draw", "rectangle 132,156 192,188",
       "-fill", "#28B464", "-draw", "circle 196,196 196,226", "-fill", "white",
       "-draw", "polygon 183,190 209,190 196,206")
    data = (ROOT / "app_icon.png").read_bytes()
    lines = ["// Generated by assets/make_assets.py from assets/app_icon.png; do not edit.",
             f"// {len(data)} bytes of PNG."]
    for i in range(0, len(data), 20):
        lines.append("    " + ", ".join(f"0x{b:02x}" for b in data[i:i + 20]) + ",")
    (REPO / "src" / "talvor" / "desktop" / "app_icon_png.inc").write_text("\n".join(lines) + "\n")


def main():
    mode_icons()
    small_icons()
    code_picture("qq.png", "QQ 交流群", "#12B7F5", "qq")
    code_picture("sponsor/wxpay.png", "微信支付", "#1AAD19", "wxpay")
    code_picture("sponsor/alipay.png", "支付宝", "#1677FF", "alipay")
    examples()
    text_examples()
    mask_examples()
    welcome_banner()
    app_icon()


if __name__ == "__main__":
    main()
