#pragma once
// Writing the styles part, and the font and colour elements that rich-text
// runs share with it. Internal to the xlsx library; the reading side is
// styles_xml.hpp.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <xlsx/style.hpp>

namespace xlsx::detail {

struct WorkbookSource;

// The styles part for a workbook's cell formats (`styles`, style id order).
// With the file read (`source` holding a styles part) its head, prefix, named
// styles and the elements this layer does not model are kept, and the first
// `original_count` formats keep their parent named style; otherwise a fresh
// part in the namespace `main_namespace`.
std::string styles_part_xml(const std::vector<Style>& styles, const WorkbookSource* source,
                            std::size_t original_count, std::string_view main_namespace);

// A colour element (<color rgb=".."/>, <fgColor theme=".." tint=".."/>) named
// `element`; nothing for a colour that is not set.
void append_color(std::string& out, std::string_view element, const Color& color);
// The children of a <font> (styles) or, with `run`, an <rPr> (rich text run).
void append_font_body(std::string& out, const Font& font, bool run);

}  // namespace xlsx::detail
