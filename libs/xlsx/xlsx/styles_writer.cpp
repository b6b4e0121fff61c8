// The styles part written from the workbook's cell formats: first the tables
// of number formats, fonts, fills and borders that every format points into,
// then one function per element of the part, in the order the schema puts
// them (numFmts, fonts, fills, borders, cellStyleXfs, cellXfs, cellStyles,
// then what is kept as read: dxfs, tableStyles, colors, extLst).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <xlsx/detail/source.hpp>
#include <xlsx/detail/styles_writer.hpp>
#include <xlsx/detail/xml.hpp>

namespace xlsx::detail {

void append_color(std::string& out, std::string_view element, const Color& color) {
    if (color.kind == Color::Kind::None && color.tint == 0.0) return;
    out += '<';
    out += element;
    switch (color.kind) {
        case Color::Kind::Auto:
            out += " auto=\"1\"";
            break;
        case Color::Kind::Rgb:
            out += " rgb=\"";
            append_escaped_attr(out, color.rgb);
            out += '"';
            break;
        case Color::Kind::Theme:
            out += " theme=\"";
            append_uint(out, color.index);
            out += '"';
            break;
        case Color::Kind::Indexed:
            out += " indexed=\"";
            append_uint(out, color.index);
            out += '"';
            break;
        case Color::Kind::None:
            break;
    }
    if (color.tint != 0.0) {
        out += " tint=\"";
        append_double(out, color.tint);
        out += '"';
    }
    out += "/>";
}

void append_font_body(std::string& out, const Font& font, bool run) {
    auto flag = [&](bool on, std::string_view name) {
        if (!on) return;
        out += '<';
        out += name;
        out += "/>";
    };
    auto val = [&](std::string_view name, std::string_view value) {
        out += '<';
        out += name;
        out += " val=\"";
        append_escaped_attr(out, value);
        out += "\"/>";
    };
    flag(font.bold, "b");
    flag(font.italic, "i");
    flag(font.strike, "strike");
    flag(font.condense, "condense");
    flag(font.extend, "extend");
    flag(font.outline, "outline");
    flag(font.shadow, "shadow");
    if (!font.underline.empty()) {
        if (font.underline == "single")
            out += "<u/>";
        else
            val("u", font.underline);
    }
    if (!font.vert_align.empty()) val("vertAlign", font.vert_align);
    if (font.size > 0) {
        std::string size;
        append_double(size, font.size);
        val("sz", size);
    }
    append_color(out, "color", font.color);
    if (!font.name.empty()) val(run ? "rFont" : "name", font.name);
    if (font.family >= 0) val("family", std::to_string(font.family));
    if (font.charset >= 0) val("charset", std::to_string(font.charset));
    if (!font.scheme.empty()) val("scheme", font.scheme);
}

namespace {

// Named styles (cellStyleXfs) and cell formats (cellXfs) share one list of
// number formats, fonts, fills and borders: built-in formats by number,
// every other code numbered from 164. Each list holds every distinct value
// once, in the order the formats first use it.
struct StyleTables {
    std::vector<const Style*> entries;  // the named styles, then the cell formats
    // What each entry points at, by its number in the lists below.
    std::vector<std::uint32_t> format_ids, font_ids, fill_ids, border_ids;
    std::vector<std::pair<std::uint32_t, const std::string*>> custom_formats;  // number and code
    std::vector<const Font*> fonts;
    std::vector<const Fill*> fills;
    std::vector<const Border*> borders;
};

const Fill no_fill{};
// Excel expects the second fill to be this one, whether any cell uses it or not.
const Fill gray125{"gray125", {}, {}, {}};
const Border no_border{};
const Alignment plain_alignment{};
const Protection plain_protection{};

StyleTables number_style_parts(const std::vector<Style>& named, const std::vector<Style>& styles) {
    StyleTables t;
    for (const Style& s : named) t.entries.push_back(&s);
    for (const Style& s : styles) t.entries.push_back(&s);
    const std::size_t count = t.entries.size();
    t.format_ids.resize(count);
    t.font_ids.resize(count);
    t.fill_ids.resize(count);
    t.border_ids.resize(count);
    t.fills = {&no_fill, &gray125};
    t.borders = {&no_border};
    std::unordered_map<std::string_view, std::uint32_t> custom_ids;
    std::unordered_map<Font, std::uint32_t> font_numbers;
    // The default cell format's font must be font 0.
    if (!styles.empty()) {
        font_numbers.emplace(styles.front().font, 0);
        t.fonts.push_back(&styles.front().font);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Style& s = *t.entries[i];
        const NumberFormat& nf = s.number_format;
        if (nf.id < custom_number_format && (nf.code.empty() || nf.code == builtin_number_format_code(nf.id))) {
            t.format_ids[i] = nf.id;
        } else {
            auto [it, added] =
                custom_ids.try_emplace(std::string_view(nf.code), custom_number_format + custom_ids.size());
            if (added) t.custom_formats.emplace_back(it->second, &nf.code);
            t.format_ids[i] = it->second;
        }
        auto [font, font_added] = font_numbers.try_emplace(s.font, static_cast<std::uint32_t>(t.fonts.size()));
        if (font_added) t.fonts.push_back(&s.font);
        t.font_ids[i] = font->second;
        auto fill = std::find_if(t.fills.begin(), t.fills.end(), [&](const Fill* f) { return *f == s.fill; });
        if (fill == t.fills.end()) fill = t.fills.insert(t.fills.end(), &s.fill);
        t.fill_ids[i] = static_cast<std::uint32_t>(fill - t.fills.begin());
        auto border =
            std::find_if(t.borders.begin(), t.borders.end(), [&](const Border* b) { return *b == s.border; });
        if (border == t.borders.end()) border = t.borders.insert(t.borders.end(), &s.border);
        t.border_ids[i] = static_cast<std::uint32_t>(border - t.borders.begin());
    }
    return t;
}

// Appends elements under the prefix the part's root is written with ("x:", or none).
struct StylesXml {
    std::string& out;
    std::string_view prefix;

    // "<" and the prefixed name, attributes to follow.
    void open(std::string_view name) {
        out += '<';
        out += prefix;
        out += name;
    }
    void close(std::string_view name) {
        out += "</";
        out += prefix;
        out += name;
        out += '>';
    }
    // A list's start tag with its count: <fonts count="3">.
    void open_list(std::string_view name, std::size_t count) {
        open(name);
        out += " count=\"";
        append_uint(out, count);
        out += "\">";
    }
    void color(std::string_view name, const Color& c) {
        std::string element(prefix);
        element += name;
        append_color(out, element, c);
    }
    // ` name="number"`
    void number_attr(std::string_view name, std::uint64_t value) {
        out += ' ';
        out += name;
        out += "=\"";
        append_uint(out, value);
        out += '"';
    }
};

void write_head(StylesXml& x, const WorkbookSource* kept, std::string_view main_namespace) {
    if (kept) {
        x.out += kept->styles_split.head;
        return;
    }
    x.out += xml_declaration;
    x.out += "<styleSheet xmlns=\"";
    x.out += main_namespace;
    x.out += "\">";
}

void write_num_fmts(StylesXml& x, const StyleTables& t) {
    if (t.custom_formats.empty()) return;
    x.open_list("numFmts", t.custom_formats.size());
    for (const auto& [id, code] : t.custom_formats) {
        x.open("numFmt");
        x.number_attr("numFmtId", id);
        x.out += " formatCode=\"";
        append_escaped_attr(x.out, *code);
        x.out += "\"/>";
    }
    x.close("numFmts");
}

void write_fonts(StylesXml& x, const StyleTables& t) {
    x.open_list("fonts", t.fonts.size());
    for (const Font* f : t.fonts) {
        x.open("font>");
        std::string body;
        append_font_body(body, *f, false);
        // Font children carry the part's prefix too.
        for (char c : body) {
            x.out += c;
            if (c == '<') x.out += x.prefix;
        }
        x.close("font");
    }
    x.close("fonts");
}

void write_fills(StylesXml& x, const StyleTables& t) {
    x.open_list("fills", t.fills.size());
    for (const Fill* f : t.fills) {
        x.open("fill>");
        if (!f->gradient_xml.empty()) {
            x.out += f->gradient_xml;
        } else {
            x.open("patternFill patternType=\"");
            append_escaped_attr(x.out, f->pattern.empty() ? "none" : f->pattern);
            if (f->fg.kind != Color::Kind::None || f->bg.kind != Color::Kind::None) {
                x.out += "\">";
                x.color("fgColor", f->fg);
                x.color("bgColor", f->bg);
                x.close("patternFill");
            } else {
                x.out += "\"/>";
            }
        }
        x.close("fill");
    }
    x.close("fills");
}

// One side of a border; the five sides Excel always writes stand as empty
// elements when unset (`always`), vertical and horizontal are left out.
void write_border_side(StylesXml& x, std::string_view name, const BorderSide& side, bool always) {
    if (side.style.empty() && side.color.kind == Color::Kind::None) {
        if (always) {
            x.open(name);
            x.out += "/>";
        }
        return;
    }
    x.open(name);
    if (!side.style.empty()) {
        x.out += " style=\"";
        append_escaped_attr(x.out, side.style);
        x.out += '"';
    }
    x.out += '>';
    x.color("color", side.color);
    x.close(name);
}

void write_borders(StylesXml& x, const StyleTables& t) {
    x.open_list("borders", t.borders.size());
    for (const Border* b : t.borders) {
        x.open("border");
        if (b->diagonal_up) x.out += " diagonalUp=\"1\"";
        if (b->diagonal_down) x.out += " diagonalDown=\"1\"";
        if (b->outline) x.out += " outline=\"1\"";
        x.out += '>';
        write_border_side(x, "left", b->left, true);
        write_border_side(x, "right", b->right, true);
        write_border_side(x, "top", b->top, true);
        write_border_side(x, "bottom", b->bottom, true);
        write_border_side(x, "diagonal", b->diagonal, true);
        write_border_side(x, "vertical", b->vertical, false);
        write_border_side(x, "horizontal", b->horizontal, false);
        x.close("border");
    }
    x.close("borders");
}

void write_alignment(StylesXml& x, const Alignment& a) {
    x.open("alignment");
    auto text_attr = [&](std::string_view name, const std::string& v) {
        if (v.empty()) return;
        x.out += ' ';
        x.out += name;
        x.out += "=\"";
        append_escaped_attr(x.out, v);
        x.out += '"';
    };
    auto int_attr = [&](std::string_view name, int v) {
        if (v == 0) return;
        x.out += ' ';
        x.out += name;
        x.out += "=\"";
        append_int(x.out, v);
        x.out += '"';
    };
    text_attr("horizontal", a.horizontal);
    text_attr("vertical", a.vertical);
    int_attr("textRotation", a.text_rotation);
    if (a.wrap_text) x.out += " wrapText=\"1\"";
    int_attr("indent", a.indent);
    int_attr("relativeIndent", a.relative_indent);
    if (a.justify_last_line) x.out += " justifyLastLine=\"1\"";
    if (a.shrink_to_fit) x.out += " shrinkToFit=\"1\"";
    int_attr("readingOrder", a.reading_order);
    x.out += "/>";
}

void write_protection(StylesXml& x, const Protection& p) {
    x.open("protection");
    if (!p.locked) x.out += " locked=\"0\"";
    if (p.hidden) x.out += " hidden=\"1\"";
    x.out += "/>";
}

// The xf of table entry `i`; a cell format names its named style (`parent`),
// a named style has none.
void write_xf(StylesXml& x, const StyleTables& t, std::size_t i, std::optional<std::uint32_t> parent) {
    const Style& s = *t.entries[i];
    x.open("xf");
    x.number_attr("numFmtId", t.format_ids[i]);
    x.number_attr("fontId", t.font_ids[i]);
    x.number_attr("fillId", t.fill_ids[i]);
    x.number_attr("borderId", t.border_ids[i]);
    if (parent) x.number_attr("xfId", *parent);
    if (s.quote_prefix) x.out += " quotePrefix=\"1\"";
    if (t.format_ids[i] != 0) x.out += " applyNumberFormat=\"1\"";
    if (t.font_ids[i] != 0) x.out += " applyFont=\"1\"";
    if (t.fill_ids[i] != 0) x.out += " applyFill=\"1\"";
    if (t.border_ids[i] != 0) x.out += " applyBorder=\"1\"";
    const bool aligned = !(s.alignment == plain_alignment);
    const bool protected_ = !(s.protection == plain_protection);
    if (aligned) x.out += " applyAlignment=\"1\"";
    if (protected_) x.out += " applyProtection=\"1\"";
    if (!aligned && !protected_) {
        x.out += "/>";
        return;
    }
    x.out += '>';
    if (aligned) write_alignment(x, s.alignment);
    if (protected_) write_protection(x, s.protection);
    x.close("xf");
}

// The named styles as read, or the one "Normal" that every workbook needs.
void write_cell_style_xfs(StylesXml& x, const StyleTables& t, std::size_t named_count) {
    if (named_count == 0) {
        x.open("cellStyleXfs count=\"1\">");
        x.open("xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>");
        x.close("cellStyleXfs");
        return;
    }
    x.open_list("cellStyleXfs", named_count);
    for (std::size_t i = 0; i < named_count; ++i) write_xf(x, t, i, std::nullopt);
    x.close("cellStyleXfs");
}

// The named style cell format `format` was read with; the first for a format
// added since, or one whose parent is not among the named styles.
std::uint32_t parent_named_style(const WorkbookSource* kept, std::size_t format, std::size_t original_count,
                                 std::size_t named_count) {
    std::uint32_t parent = kept && format < original_count && format < kept->xf_parent_ids.size()
                               ? kept->xf_parent_ids[format]
                               : 0;
    return parent >= std::max<std::size_t>(named_count, 1) ? 0 : parent;
}

void write_cell_xfs(StylesXml& x, const StyleTables& t, const WorkbookSource* kept, std::size_t named_count,
                    std::size_t original_count) {
    const std::size_t format_count = t.entries.size() - named_count;
    x.open_list("cellXfs", format_count);
    for (std::size_t format = 0; format < format_count; ++format)
        write_xf(x, t, named_count + format, parent_named_style(kept, format, original_count, named_count));
    x.close("cellXfs");
}

const std::string* kept_element(const WorkbookSource* kept, std::string_view local) {
    if (!kept) return nullptr;
    for (const auto& child : kept->styles_split.children)
        if (child.local_name == local) return &child.xml;
    return nullptr;
}

// The names of the named styles as read (they point into cellStyleXfs, kept as
// read too), or "Normal".
void write_cell_styles(StylesXml& x, const WorkbookSource* kept) {
    if (const std::string* as_read = kept_element(kept, "cellStyles")) {
        x.out += *as_read;
        return;
    }
    x.open("cellStyles count=\"1\">");
    x.open("cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>");
    x.close("cellStyles");
}

// Differential formats (conditional formats point at them by number), table
// styles, the colour palette and extensions: not modelled, so kept as read.
void write_kept_elements(StylesXml& x, const WorkbookSource* kept) {
    for (std::string_view name : {"dxfs", "tableStyles", "colors", "extLst"})
        if (const std::string* as_read = kept_element(kept, name)) x.out += *as_read;
}

}  // namespace

std::string styles_part_xml(const std::vector<Style>& styles, const WorkbookSource* source,
                            std::size_t original_count, std::string_view main_namespace) {
    // The file's own styles part, when it had one, lends its head, prefix,
    // named styles and the elements not modelled here.
    const WorkbookSource* kept = source && !source->styles_part.empty() ? source : nullptr;
    static const std::vector<Style> no_named;
    const std::vector<Style>& named = kept ? kept->named_styles : no_named;
    const StyleTables tables = number_style_parts(named, styles);

    std::string out;
    StylesXml x{out, kept ? std::string_view(kept->styles_split.prefix) : std::string_view()};
    write_head(x, kept, main_namespace);
    write_num_fmts(x, tables);
    write_fonts(x, tables);
    write_fills(x, tables);
    write_borders(x, tables);
    write_cell_style_xfs(x, tables, named.size());
    write_cell_xfs(x, tables, kept, named.size(), original_count);
    write_cell_styles(x, kept);
    write_kept_elements(x, kept);
    out += kept ? kept->styles_split.tail : "</styleSheet>";
    return out;
}

}  // namespace xlsx::detail
