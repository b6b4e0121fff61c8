/*
 * Parses and builds rule items ("slug.sheet.address") and rules ("src-dest"), and turns a list of
 * rules into a lookup from source-cell key to destination item. The constructor and the setters
 * keep raw_rule in step with the fields through mapping_key. Parsed items and rules keep their
 * text exactly as given.
 */
#include "logic/rule.hpp"

#include "defs/table/text.hpp"

namespace talvorlib::logic::rule {

using defs::error::Report;
using defs::table::table::SheetName;

// Marks the item as a real cell, source false, and builds its text.
RuleItem::RuleItem(std::string file_slug, SheetID sheet_id, Coordinate coordinate)
    : file_slug(std::move(file_slug)), sheet_id(std::move(sheet_id)), coordinate(std::move(coordinate)),
      source(false) {
    update_raw_rule();
}

Result<RuleItem> RuleItem::from(std::string_view text) {
    auto invalid = [] { return std::unexpected(Report(std::string(invalid_item_text))); };
    if (text.empty()) return invalid();

    std::vector<std::string_view> parts;
    // Splits at every '.', keeping empty parts. "in..C5" gives three parts with an empty sheet
    // part, while "in.a.b.C5" gives four and fails.
    for (std::size_t begin = 0;;) {
        const auto dot = text.find('.', begin);
        parts.push_back(text.substr(begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin));
        if (dot == std::string_view::npos) break;
        begin = dot + 1;
    }
    if (parts.size() != 3) return invalid();

    auto coordinate = Coordinate::from(parts[2]);
    if (!coordinate) return std::unexpected(Report(coordinate.error()));

    RuleItem item;
    item.raw_rule = std::string(text);
    item.file_slug = std::string(parts[0]);
    // A number is a zero-based sheet position, written down as the name a new
    // workbook would give that sheet (0 is Sheet1); the addition wraps like
    // every other 32-bit address sum.
    if (auto position = defs::error::parse_u32(parts[1])) {
        // "in.0.C5" names Sheet1. 4294967295 + 1 wraps to 0 and names Sheet0.
        item.sheet_id = SheetName{"Sheet" + std::to_string(static_cast<std::uint32_t>(*position + 1))};
    } else {
        item.sheet_id = SheetName{std::string(parts[1])};
    }
    item.coordinate = std::move(*coordinate);
    item.is_range = false;
    // Set explicitly because the default item has source true, meaning a placeholder.
    item.source = false;
    return item;
}

void RuleItem::set_file_slug(std::string slug) {
    file_slug = std::move(slug);
    update_raw_rule();
}

void RuleItem::set_sheet_id(SheetID id) {
    sheet_id = std::move(id);
    update_raw_rule();
}

void RuleItem::set_coordinate(Coordinate cell) {
    coordinate = std::move(cell);
    is_range = false;
    update_raw_rule();
}

void RuleItem::update_raw_rule() { raw_rule = mapping_key(*this); }

Result<Rule> Rule::parse(std::string_view text) {
    // With no '-', npos makes substr take the whole text as the source.
    const auto dash = text.find('-');
    auto src = RuleItem::from(defs::table::text::trim(text.substr(0, dash)));
    if (!src) return std::unexpected(src.error());

    Rule rule;
    rule.raw_rule = std::string(text);
    rule.src = std::move(*src);
    if (dash != std::string_view::npos) {
        const std::string_view rest = text.substr(dash + 1);
        // Only the text up to the next '-' is used. In "a.b.C1-c.d.D2-x" the "x" is ignored, and
        // "a.b.C1-" keeps the placeholder destination.
        const std::string_view dest_text = defs::table::text::trim(rest.substr(0, rest.find('-')));
        if (!dest_text.empty()) {
            auto dest = RuleItem::from(dest_text);
            if (!dest) return std::unexpected(dest.error());
            rule.dest = std::move(*dest);
        }
    }
    return rule;
}

Rule Rule::from(RuleItem src, RuleItem dest) {
    Rule rule;
    rule.src = std::move(src);
    rule.dest = std::move(dest);
    // Both texts are rebuilt, so even a placeholder gets "na.<sheet>.<address>" text, and the
    // rule's text is the two joined.
    rule.src.update_raw_rule();
    rule.dest.update_raw_rule();
    rule.raw_rule = rule.src.raw_rule + "-" + rule.dest.raw_rule;
    return rule;
}

std::string Rule::display() const { return "[" + src.raw_rule + "=>" + dest.raw_rule + "]"; }

std::string mapping_key(std::string_view file_slug, const SheetID& sheet_id, std::string_view address) {
    std::string key;
    // The extra 16 bytes cover the two dots and a short sheet display.
    key.reserve(file_slug.size() + address.size() + 16);
    key += file_slug;
    key += '.';
    key += sheet_id.display();
    key += '.';
    key += address;
    return key;
}

std::string mapping_key(const RuleItem& item) {
    return mapping_key(item.file_slug, item.sheet_id, item.coordinate.raw);
}

std::unordered_map<std::string, RuleItem> convert_rule_to_mapping_dict(const std::vector<Rule>& rules) {
    std::unordered_map<std::string, RuleItem> mapping;
    // insert_or_assign lets a later rule with the same source key replace an earlier one.
    for (const auto& rule : rules) mapping.insert_or_assign(mapping_key(rule.src), rule.dest);
    return mapping;
}

}  // namespace talvorlib::logic::rule
