#pragma once
// Rules: the value of one cell of one sheet of a source file goes to one cell
// of one sheet of the output.
//
// Text forms:
//   item  "in.Sheet1.C5"   file slug, sheet (name, or position in decimal), address
//   rule  "in.Sheet1.C5-out.Sheet1.B2"   source item, '-', destination item
//         (the destination may be left out: it is then the placeholder item)
// A slug or sheet name holding '.' or '-' cannot be written in these forms.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "defs/error.hpp"
#include "defs/table/coordinate.hpp"
#include "defs/table/table.hpp"

namespace talvorlib::logic::rule {

using defs::error::Result;
using defs::table::coordinate::Coordinate;
using defs::table::table::SheetID;
using defs::table::table::SheetIndex;

inline constexpr std::string_view invalid_item_text = "Invalid format RuleItem";

// One end of a rule. The default value is the placeholder: a destination the
// engines fill in, or a source that names no real cell yet.
struct RuleItem {
    // "in", "out", "na", or "A".."Z" for the inputs of the advanced extraction.
    std::string file_slug = "na";
    SheetID sheet_id = SheetIndex{1};
    // The text form; a cache the setters rebuild, kept verbatim by from() and
    // left empty by the default value.
    std::string raw_rule;
    Coordinate coordinate;
    // Every item the system builds has it false; nothing reads it.
    bool is_range = false;
    // True marks a placeholder, false an item naming a real cell.
    bool source = true;

    RuleItem() = default;
    // An item naming a real cell (source false), with its text built.
    RuleItem(std::string file_slug, SheetID sheet_id, Coordinate coordinate);

    // Parses "slug.sheet.address". A sheet part that is an unsigned 32-bit
    // number n names the sheet "Sheet<n+1>" (wrapping), so the parsed item is
    // always named by SheetName. Fails with "Invalid format RuleItem" for an
    // empty text or one without exactly three parts, and with the address's
    // Errorx for a bad address.
    static Result<RuleItem> from(std::string_view text);

    void set_file_slug(std::string slug);
    void set_sheet_id(SheetID id);
    // Also resets is_range.
    void set_coordinate(Coordinate cell);
    // raw_rule = slug "." sheet "." address, the address with its letter case.
    void update_raw_rule();

    const std::string& display() const { return raw_rule; }

    bool operator==(const RuleItem&) const = default;
};

struct Rule {
    std::string raw_rule;
    RuleItem src;
    RuleItem dest;

    // Parses "src-dest" (each part trimmed of white space; raw_rule keeps the
    // text as given). A missing or blank destination is the placeholder item;
    // parts after the second '-' are ignored.
    static Result<Rule> parse(std::string_view text);
    // Rebuilds the text of both items (the placeholder's too) and joins them.
    static Rule from(RuleItem src, RuleItem dest);

    // "[in.Sheet1.C5=>out.Sheet1.A3]"
    std::string display() const;

    bool operator==(const Rule&) const = default;
};

// The lookup key of a source cell: slug "." sheet "." address, built from the
// fields (never from raw_rule). The engines build the same key for each cell
// they read.
std::string mapping_key(std::string_view file_slug, const SheetID& sheet_id, std::string_view address);
std::string mapping_key(const RuleItem& item);

// Source key -> destination item; a later rule with the same key wins.
std::unordered_map<std::string, RuleItem> convert_rule_to_mapping_dict(const std::vector<Rule>& rules);

}  // namespace talvorlib::logic::rule

template <>
struct fmt::formatter<talvorlib::logic::rule::RuleItem> : fmt::formatter<std::string_view> {
    auto format(const talvorlib::logic::rule::RuleItem& value, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(value.display(), ctx);
    }
};

template <>
struct fmt::formatter<talvorlib::logic::rule::Rule> : fmt::formatter<std::string_view> {
    auto format(const talvorlib::logic::rule::Rule& value, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(value.display(), ctx);
    }
};
