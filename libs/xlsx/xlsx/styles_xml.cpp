/*
 * Turns the XML of a workbook's styles part into StylesRead, with one Style per cell format and
 * one per named style format. Each Style holds its font, fill, border, number format, alignment
 * and protection by value, not as indexes. read_styles parses the text and first collects the
 * custom number formats and the font, fill and border lists. It then reads cellXfs and
 * cellStyleXfs through one lambda, which copies the entries an xf points at and fails on an index
 * past a list's end. Elements and attributes are matched by the name local_name gives, and values
 * a file may spell out as defaults ("none", "baseline", "general", "bottom") are stored empty.
 */
#include <cstring>
#include <sstream>
#include <xlsx/detail/styles_xml.hpp>
#include <xlsx/detail/xml.hpp>

namespace xlsx::detail {

// Every element match in this file goes through this, so elements are compared by the name
// local_name returns, not by the raw qualified name.
std::string_view node_local_name(const pugi::xml_node& node) {
    return local_name(node.name());
}

// Returns the first element child with that local name. Text, comment and other non-element
// children are skipped. When there is none it returns a null node, which read_color, read_side and
// read_list each turn into a default or empty result.
pugi::xml_node child_named(const pugi::xml_node& node, std::string_view local) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && node_local_name(child) == local) return child;
    return {};
}

// Returns the first attribute with that local name, or a null attribute. In pugixml a null
// attribute gives "" from value() and 0 from as_uint() and as_int(), which is what absent
// attributes read as below.
pugi::xml_attribute attr_named(const pugi::xml_node& node, std::string_view local) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (local_name(a.name()) == local) return a;
    return {};
}

namespace {

// For toggles such as <b/>, a missing val means on. Only "0", "false" and "off" turn it off, so
// any other text, "yes" for instance, counts as on.
bool flag_value(const pugi::xml_node& node, bool when_absent = true) {
    pugi::xml_attribute val = attr_named(node, "val");
    if (!val) return when_absent;
    std::string_view v = val.value();
    return !(v == "0" || v == "false" || v == "off");
}

// This is the stricter reading, the reverse of flag_value. Only "1", "true" and "on" are true; any
// other text is false, and an absent attribute gives when_absent.
bool bool_attr(const pugi::xml_node& node, std::string_view name, bool when_absent = false) {
    pugi::xml_attribute a = attr_named(node, name);
    if (!a) return when_absent;
    std::string_view v = a.value();
    return v == "1" || v == "true" || v == "on";
}

// Only one kind is taken, in the order rgb, theme, indexed, auto: an element with both rgb and
// theme is an Rgb colour. The tint is read whatever the kind. A null node gives a default Color.
Color read_color(const pugi::xml_node& node) {
    Color color;
    if (!node) return color;
    if (auto a = attr_named(node, "rgb")) {
        color.kind = Color::Kind::Rgb;
        color.rgb = a.value();
    } else if (auto t = attr_named(node, "theme")) {
        color.kind = Color::Kind::Theme;
        color.index = t.as_uint();
    } else if (auto i = attr_named(node, "indexed")) {
        color.kind = Color::Kind::Indexed;
        color.index = i.as_uint();
    } else if (bool_attr(node, "auto")) {
        color.kind = Color::Kind::Auto;
    }
    if (auto tint = attr_named(node, "tint")) color.tint = tint.as_double();
    return color;
}

// A fill holds either a gradient or a pattern. A fill element with neither child keeps the default
// Fill.
Fill read_fill(const pugi::xml_node& node) {
    Fill fill;
    if (pugi::xml_node gradient = child_named(node, "gradientFill")) {
        std::ostringstream out;
        // format_raw adds no indentation or line breaks, so gradient_xml is the element and its
        // children as one unbroken string.
        gradient.print(out, "", pugi::format_raw);
        fill.pattern.clear();
        fill.gradient_xml = out.str();
        return fill;
    }
    if (pugi::xml_node pattern = child_named(node, "patternFill")) {
        pugi::xml_attribute type = attr_named(pattern, "patternType");
        // A patternFill without patternType reads as "none".
        fill.pattern = type ? type.value() : "none";
        fill.fg = read_color(child_named(pattern, "fgColor"));
        fill.bg = read_color(child_named(pattern, "bgColor"));
    }
    return fill;
}

BorderSide read_side(const pugi::xml_node& node) {
    BorderSide side;
    if (!node) return side;
    if (auto style = attr_named(node, "style")) side.style = style.value();
    // An explicit "none" is stored as the empty string, the same as a side with no style
    // attribute.
    if (side.style == "none") side.style.clear();
    side.color = read_color(child_named(node, "color"));
    return side;
}

Border read_border(const pugi::xml_node& node) {
    Border border;
    // "start" and "end" are taken only when "left" or "right" is missing. When both are present,
    // "left" and "right" win.
    border.left = read_side(child_named(node, "left") ? child_named(node, "left") : child_named(node, "start"));
    border.right = read_side(child_named(node, "right") ? child_named(node, "right") : child_named(node, "end"));
    border.top = read_side(child_named(node, "top"));
    border.bottom = read_side(child_named(node, "bottom"));
    border.diagonal = read_side(child_named(node, "diagonal"));
    border.vertical = read_side(child_named(node, "vertical"));
    border.horizontal = read_side(child_named(node, "horizontal"));
    border.diagonal_up = bool_attr(node, "diagonalUp");
    border.diagonal_down = bool_attr(node, "diagonalDown");
    border.outline = bool_attr(node, "outline");
    return border;
}

// Items are counted only among matching elements, so an item's vector index is its position among
// those elements, which is what fontId, fillId and borderId index. A null parent gives an empty
// list.
template <class T, class F>
std::vector<T> read_list(const pugi::xml_node& parent, std::string_view item, F read) {
    std::vector<T> items;
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && node_local_name(child) == item) items.push_back(read(child));
    return items;
}

}  // namespace

// Each known child sets one field, so a repeated child overrides the earlier one. val is looked up
// once for all of them. A child without it reads as "" or 0, except <u/>, which means "single".
Font read_font(const pugi::xml_node& node) {
    Font font;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        std::string_view name = node_local_name(child);
        pugi::xml_attribute val = attr_named(child, "val");
        if (name == "b")
            font.bold = flag_value(child);
        else if (name == "i")
            font.italic = flag_value(child);
        else if (name == "strike")
            font.strike = flag_value(child);
        else if (name == "outline")
            font.outline = flag_value(child);
        else if (name == "shadow")
            font.shadow = flag_value(child);
        else if (name == "condense")
            font.condense = flag_value(child);
        else if (name == "extend")
            font.extend = flag_value(child);
        else if (name == "u")
            font.underline = val ? val.value() : "single";
        else if (name == "vertAlign")
            font.vert_align = val.value();
        else if (name == "sz")
            font.size = val.as_double();
        else if (name == "color")
            font.color = read_color(child);
        else if (name == "name" || name == "rFont")
            font.name = val.value();
        else if (name == "family")
            font.family = val.as_int();
        else if (name == "charset")
            font.charset = val.as_int();
        else if (name == "scheme")
            font.scheme = val.value();
    }
    // Values the file may state as defaults are stored empty, so a font written with u="none"
    // equals one without <u>.
    if (font.underline == "none") font.underline.clear();
    if (font.vert_align == "baseline") font.vert_align.clear();
    if (font.scheme == "none") font.scheme.clear();
    return font;
}

// Errors are returned as readable text. Fonts, fills and borders are read in full before any xf,
// because xfs refer to them by index.
std::expected<StylesRead, std::string> read_styles(std::string_view xml) {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default);
    if (!parsed)
        return std::unexpected(std::string("the styles part is not well-formed XML (") + parsed.description() + ")");
    pugi::xml_node root = doc.document_element();
    // Only the document element's local name is checked; a prefixed styleSheet root is accepted.
    if (node_local_name(root) != "styleSheet") return std::unexpected(std::string("the styles part has no styleSheet"));

    // Pairs are kept in file order. A numFmt missing either attribute gives id 0 or an empty code.
    std::vector<std::pair<std::uint32_t, std::string>> formats;
    if (pugi::xml_node numFmts = child_named(root, "numFmts"))
        for (pugi::xml_node f = numFmts.first_child(); f; f = f.next_sibling())
            if (node_local_name(f) == "numFmt")
                formats.emplace_back(attr_named(f, "numFmtId").as_uint(), attr_named(f, "formatCode").value());
    // A missing fonts, fills or borders element gives an empty list. Any xf that then names an id
    // there fails in pick.
    auto fonts = read_list<Font>(child_named(root, "fonts"), "font", read_font);
    auto fills = read_list<Fill>(child_named(root, "fills"), "fill", read_fill);
    auto borders = read_list<Border>(child_named(root, "borders"), "border", read_border);

    StylesRead result;
    // Cell formats (cellXfs) and the named styles they build on (cellStyleXfs)
    // are read alike.
    auto read_xfs = [&](const pugi::xml_node& list_node, std::string_view what, std::vector<Style>& styles,
                        std::vector<std::uint32_t>* parents) -> std::expected<void, std::string> {
        // Only xf elements count, so the index an error reports is the xf's position among xf
        // elements.
        for (pugi::xml_node xf = list_node.first_child(); xf; xf = xf.next_sibling()) {
            if (xf.type() != pugi::node_element || node_local_name(xf) != "xf") continue;
            Style style;
            // An absent attribute leaves out unchanged. styles.size() is the index of the xf being
            // read, since earlier ones are already pushed. For example, fontId="5" with three
            // fonts gives "cell format 2 refers to fontId 5, but the styles part has only 3".
            auto pick = [&](auto& list, std::string_view attribute, auto& out) -> std::expected<void, std::string> {
                pugi::xml_attribute a = attr_named(xf, attribute);
                if (!a) return {};
                std::uint32_t id = a.as_uint();
                if (id >= list.size())
                    return std::unexpected(std::string(what) + " " + std::to_string(styles.size()) + " refers to " +
                                           std::string(attribute) + " " + std::to_string(id) +
                                           ", but the styles part has only " + std::to_string(list.size()));
                out = list[id];
                return {};
            };
            // An xf without fontId gets the first font. Fill and border without an id stay at
            // their defaults.
            if (!fonts.empty()) style.font = fonts.front();
            if (auto r = pick(fonts, "fontId", style.font); !r) return std::unexpected(r.error());
            if (auto r = pick(fills, "fillId", style.fill); !r) return std::unexpected(r.error());
            if (auto r = pick(borders, "borderId", style.border); !r) return std::unexpected(r.error());
            // A missing numFmtId reads as 0.
            std::uint32_t format_id = attr_named(xf, "numFmtId").as_uint();
            style.number_format.id = format_id;
            style.number_format.code = builtin_number_format_code(format_id);
            // The loop does not stop at a match, so when an id is defined twice the last
            // definition wins.
            for (const auto& [id, code] : formats)
                if (id == format_id) {
                    style.number_format.code = code;
                    // Ids at or above custom_number_format collapse to that single id, and the
                    // code carries the format. A file code for a lower id replaces the built-in
                    // code but keeps its own id.
                    if (id >= custom_number_format) style.number_format.id = custom_number_format;
                }
            if (format_id >= custom_number_format && style.number_format.id != custom_number_format) {
                // A custom number the file never defines: fall back to General.
                style.number_format = NumberFormat{};
            }
            if (style.number_format.id == custom_number_format) {
                // A custom code that spells a built-in format is that format: styles
                // from different writers then compare equal.
                for (std::uint32_t id = 0; id < 50; ++id)
                    if (builtin_number_format_code(id) == style.number_format.code) {
                        style.number_format.id = id;
                        break;
                    }
            }
            style.quote_prefix = bool_attr(xf, "quotePrefix");
            // Attributes missing from <alignment> read as empty text or 0. "general" and "bottom"
            // are cleared like the font defaults.
            if (pugi::xml_node a = child_named(xf, "alignment")) {
                Alignment& al = style.alignment;
                al.horizontal = attr_named(a, "horizontal").value();
                if (al.horizontal == "general") al.horizontal.clear();
                al.vertical = attr_named(a, "vertical").value();
                if (al.vertical == "bottom") al.vertical.clear();
                al.text_rotation = attr_named(a, "textRotation").as_int();
                al.indent = attr_named(a, "indent").as_int();
                al.relative_indent = attr_named(a, "relativeIndent").as_int();
                al.reading_order = attr_named(a, "readingOrder").as_int();
                al.wrap_text = bool_attr(a, "wrapText");
                al.shrink_to_fit = bool_attr(a, "shrinkToFit");
                al.justify_last_line = bool_attr(a, "justifyLastLine");
            }
            if (pugi::xml_node p = child_named(xf, "protection")) {
                // locked defaults to true only when a <protection> element is present without it.
                // With no element, protection keeps the Style default.
                style.protection.locked = bool_attr(p, "locked", true);
                style.protection.hidden = bool_attr(p, "hidden");
            }
            styles.push_back(std::move(style));
            // parents runs parallel to styles: entry n is the xfId of cell format n, or 0 when
            // absent. Named styles record none.
            if (parents) parents->push_back(attr_named(xf, "xfId").as_uint());
        }
        return {};
    };
    // Cell formats are read first, so an error in them is reported before any in the named styles.
    // A missing list gives no styles and no error.
    if (auto done = read_xfs(child_named(root, "cellXfs"), "cell format", result.styles, &result.parents); !done)
        return std::unexpected(done.error());
    if (auto done = read_xfs(child_named(root, "cellStyleXfs"), "named style format", result.named_styles, nullptr);
        !done)
        return std::unexpected(done.error());
    return result;
}

}  // namespace xlsx::detail
