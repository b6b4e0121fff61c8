#pragma once
// Reading and writing the styles part. Internal to the xlsx library.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include <xlsx/style.hpp>

namespace xlsx::detail {

struct StylesRead {
    std::vector<Style> styles;           // one per cellXfs entry, in order
    std::vector<std::uint32_t> parents;  // xfId of each entry
    std::vector<Style> named_styles;     // one per cellStyleXfs entry, in order
};

std::expected<StylesRead, std::string> read_styles(std::string_view xml);
// Parses a <font> or <rPr> element.
Font read_font(const pugi::xml_node& node);

// pugixml helpers that match elements and attributes by local name, so that
// any namespace prefix is accepted.
pugi::xml_node child_named(const pugi::xml_node& node, std::string_view local);
pugi::xml_attribute attr_named(const pugi::xml_node& node, std::string_view local);
std::string_view node_local_name(const pugi::xml_node& node);

}  // namespace xlsx::detail
