/*
 * Parses the table-to-row configuration text through the shared config_text reader. apply_setting
 * handles each setting line and fills sheet_param, and display renders a Config as text for logs.
 */
#include "logic/table_to_single_row/config.hpp"

#include <fmt/format.h>

#include "logic/config_text.hpp"

namespace talvorlib::logic::table_to_single_row::config {

using config_text::ContentLine;
using defs::error::Result;

namespace {

// Passed to parse_config as the log target.
constexpr std::string_view log_target = "talvorlib::logic::table_to_single_row::config";

// "x.begin" and "x.y.begin" both name the setting "begin"; a name without a
// full stop names nothing, and neither does "mode".
Result<void> apply_setting(Config& config, const ContentLine& line) {
    // A malformed setting line fails the whole parse.
    auto setting = config_text::split_setting(line);
    if (!setting) return std::unexpected(setting.error());
    if (setting->name == "mode") return {};
    auto parts = config_text::split(setting->name, '.');
    // Only one part is looked at. "x.begin" uses parts[1], while "x.y.begin" and a longer
    // "a.b.c.d" both use parts[2], and the rest is ignored.
    if (parts.size() < 2) return {};
    std::string_view name = parts.size() >= 3 ? parts[2] : parts[1];

    // Names other than key, begin and count fall through and succeed without effect.
    if (name == "key") {
        config.sheet_param.primary_key = std::string(setting->value);
    } else if (name == "begin" || name == "count") {
        // A value that parse_number_setting rejects fails the whole parse.
        auto number = config_text::parse_number_setting(line, name, setting->value);
        if (!number) return std::unexpected(number.error());
        (name == "begin" ? config.sheet_param.begin_index : config.sheet_param.count) = *number;
    }
    return {};
}

}  // namespace

Result<Config> Config::from(std::string_view text) {
    return config_text::parse_config<Config>(text, apply_setting, log_target);
}

std::string Config::display() const {
    std::string text = "param: " + sheet_param.display();
    // Rules are numbered from 0 within each group.
    for (std::size_t i = 0; i < header_rules.size(); ++i) text += fmt::format("\nheader {}: {}", i, header_rules[i]);
    for (std::size_t i = 0; i < record_rules.size(); ++i) text += fmt::format("\nrecord {}: {}", i, record_rules[i]);
    return text;
}

}  // namespace talvorlib::logic::table_to_single_row::config
