/*
 * Turns the text form of a join configuration into a Config, and turns a Config back into text.
 * Config::from passes each setting line to apply_setting through config_text::parse_config.
 * apply_setting files each setting under a "slug.sheet" key. The first line that names a sheet
 * creates its entry with default values, and each later line overwrites one field of that entry.
 */
#include "logic/advanced_extract/config.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "logic/config_text.hpp"

namespace talvorlib::logic::advanced_extract::config {

using config_text::ContentLine;
using defs::error::Result;
using defs::header::SheetParam;

namespace {

constexpr std::string_view log_target = "talvorlib::logic::advanced_extract::config";

// A number is a zero-based sheet position, written down as the name a new
// workbook gives that sheet (0 is Sheet1), the same reading rule items get.
std::string sheet_name_of(std::string_view sheet) {
    if (auto position = defs::error::parse_u32(sheet)) {
        // A position of 0 gives "Sheet1" and 2 gives "Sheet3". Any other text is kept as the sheet
        // name.
        return "Sheet" + std::to_string(static_cast<std::uint32_t>(*position + 1));
    }
    return std::string(sheet);
}

// "A.key" is sheet Sheet1 of book A; "A.Data.key" and "A.0.key" name the sheet.
Result<void> apply_setting(Config& config, const ContentLine& line) {
    auto setting = config_text::split_setting(line);
    if (!setting) return std::unexpected(setting.error());
    auto parts = config_text::split(setting->name, '.');
    // A setting name without a dot, such as "key", sets nothing and is not an error.
    if (parts.size() < 2) return {};
    std::string_view slug = parts[0];
    // "A.key" gives book A, sheet Sheet1, name "key". "A.1.begin" gives sheet Sheet2, name
    // "begin".
    std::string sheet = parts.size() == 2 ? std::string("Sheet1") : sheet_name_of(parts[1]);
    std::string_view name = parts.size() == 2 ? parts[1] : parts[2];

    // try_emplace keeps an existing entry, so "A.key" and "A.begin" on separate lines fill the
    // same SheetParam.
    SheetParam& param =
        config.sheet_params.try_emplace(generate_sheet_param_key(slug, sheet), default_sheet_param()).first.value();
    if (name == "key") {
        param.primary_key = std::string(setting->value);
    } else if (name == "begin" || name == "count") {
        auto number = config_text::parse_number_setting(line, name, setting->value);
        if (!number) return std::unexpected(number.error());
        (name == "begin" ? param.begin_index : param.count) = *number;
    }
    // Names other than key, begin and count are ignored.
    return {};
}

}  // namespace

SheetParam default_sheet_param() { return SheetParam{.begin_index = 2, .count = 1, .primary_key = {}}; }

std::string generate_sheet_param_key(std::string_view file_slug, std::string_view sheet) {
    std::string key;
    key.reserve(file_slug.size() + 1 + sheet.size());
    key += file_slug;
    key += '.';
    key += sheet;
    return key;
}

Result<Config> Config::from(std::string_view text) {
    return config_text::parse_config<Config>(text, apply_setting, log_target);
}

std::string Config::display() const {
    std::vector<std::string> lines;
    // The map keys are left out; each line shows only the parameter's own display text.
    for (const auto& [key, param] : sheet_params) lines.push_back("param: " + param.display());
    for (std::size_t i = 0; i < header_rules.size(); ++i) {
        lines.push_back(fmt::format("header {}: {}", i, header_rules[i]));
    }
    for (std::size_t i = 0; i < record_rules.size(); ++i) {
        lines.push_back(fmt::format("record {}: {}", i, record_rules[i]));
    }
    return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace talvorlib::logic::advanced_extract::config
