#pragma once
// The line structure both rule modes' configuration texts share: sections
// [setting], [header] and [record], "#" comments, "name = value" settings.
// What a setting means is up to each mode's Config::from.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "defs/error.hpp"
#include "logic/rule.hpp"

namespace talvorlib::logic::config_text {

enum class Section { Setting, Header, Record };

struct ContentLine {
    std::size_t number;  // one-based line number, for error texts
    Section section;
    std::string_view text;  // trimmed, comment cut off, never empty
};

struct Setting {
    std::string_view name;   // trimmed text before the first "="
    std::string_view value;  // trimmed text between the first and second "="
};

std::vector<std::string_view> split(std::string_view text, char separator);

// Calls on_line for each content line in order and stops at its first error.
// A content line before any section header is an error naming the line.
defs::error::Result<void> for_each_content_line(
    std::string_view text, const std::function<defs::error::Result<void>(const ContentLine&)>& on_line);

// A [setting] line without "=" is an error naming the line.
defs::error::Result<Setting> split_setting(const ContentLine& line);

// "begin" and "count" values: an unsigned 32-bit decimal, "+" allowed; anything
// else is an error naming the line and the setting.
defs::error::Result<std::uint32_t> parse_number_setting(const ContentLine& line, std::string_view setting,
                                                        std::string_view value);

// A [header] or [record] line: the rule is appended to its section's list. A
// line that is not a rule fails with the rule parser's own report, and the
// line number is logged under log_target.
defs::error::Result<void> append_rule(const ContentLine& line, std::vector<rule::Rule>& header_rules,
                                      std::vector<rule::Rule>& record_rules, std::string_view log_target);

// A whole configuration text: every [setting] line goes to on_setting, every
// rule line to append_rule. Stops at the first error.
defs::error::Result<void> read_config(std::string_view text,
                                      const std::function<defs::error::Result<void>(const ContentLine&)>& on_setting,
                                      std::vector<rule::Rule>& header_rules, std::vector<rule::Rule>& record_rules,
                                      std::string_view log_target);

// A mode's configuration read from its text: [setting] lines go to
// apply_setting, rule lines to the configuration's header_rules and record_rules.
template <class Config>
defs::error::Result<Config> parse_config(std::string_view text,
                                         defs::error::Result<void> (*apply_setting)(Config&, const ContentLine&),
                                         std::string_view log_target) {
    Config config;
    auto read = read_config(
        text, [&](const ContentLine& line) { return apply_setting(config, line); }, config.header_rules,
        config.record_rules, log_target);
    if (!read) return std::unexpected(read.error());
    return config;
}

}  // namespace talvorlib::logic::config_text
