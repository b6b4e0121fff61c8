/*
 * Cuts a configuration text into numbered content lines, each tagged with its section. read_config
 * sends each [setting] line to the mode's callback and each rule line to the header or record
 * list. split_setting and parse_number_setting are the pieces a mode's callback uses. The first
 * error anywhere ends the read and is the result.
 */
#include "logic/config_text.hpp"

#include <optional>

#include <fmt/format.h>

#include <core_utils/log.hpp>

#include "defs/table/text.hpp"

namespace talvorlib::logic::config_text {

using defs::error::Report;
using defs::error::Result;
using defs::table::text::trim;

namespace {

// Only a section name alone on its line counts: "[header] # x" is a rule line.
std::optional<Section> section_header(std::string_view line) {
    if (line == "[setting]") return Section::Setting;
    if (line == "[header]") return Section::Header;
    if (line == "[record]") return Section::Record;
    return std::nullopt;
}

}  // namespace

// Keeps empty parts: "a==b" gives "a", "", "b", a trailing separator gives a trailing empty part,
// and text without the separator, even empty text, gives one part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

Result<void> for_each_content_line(std::string_view text,
                                   const std::function<Result<void>(const ContentLine&)>& on_line) {
    std::optional<Section> section;
    std::size_t number = 0;
    // A last line without '\n' is still read, and a final '\n' adds no empty line because the loop
    // ends once the text is used up.
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Counts every raw line, including blank lines, comments and section headers, so that
        // error numbers match the line in an editor.
        ++number;

        std::string_view line = trim(raw);
        if (auto named = section_header(line)) {
            section = named;
            continue;
        }
        // Blank and whole-line comment lines are skipped even before any section has begun.
        if (line.empty() || line.front() == '#') continue;
        // Cuts everything from the first '#', including a '#' inside a value.
        if (std::size_t hash = line.find('#'); hash != std::string_view::npos) line = trim(line.substr(0, hash));

        if (!section) {
            return std::unexpected(Report(fmt::format(
                "line {}: \"{}\" comes before any [setting], [header] or [record] section", number, line)));
        }
        // The callback's error is returned as it is, and no later line is read.
        if (auto done = on_line(ContentLine{number, *section, line}); !done) return done;
    }
    return {};
}

Result<Setting> split_setting(const ContentLine& line) {
    auto parts = split(line.text, '=');
    if (parts.size() < 2) {
        return std::unexpected(Report(fmt::format("line {}: setting \"{}\" has no \"=\"", line.number, line.text)));
    }
    // For "a = b = c" the value is "b"; the text after the second "=" is dropped.
    return Setting{trim(parts[0]), trim(parts[1])};
}

Result<std::uint32_t> parse_number_setting(const ContentLine& line, std::string_view setting, std::string_view value) {
    auto number = defs::error::parse_u32(value);
    if (!number) {
        return std::unexpected(Report(fmt::format("line {}: {} value \"{}\" is not an unsigned 32-bit number ({})",
                                                  line.number, setting, value, number.error().text())));
    }
    return *number;
}

Result<void> append_rule(const ContentLine& line, std::vector<rule::Rule>& header_rules,
                         std::vector<rule::Rule>& record_rules, std::string_view log_target) {
    auto rule = rule::Rule::parse(line.text);
    if (!rule) {
        // The line number goes only to the log; the returned report is the rule parser's own.
        TLOG_WARN(log_target, "line {}: \"{}\" is not a rule", line.number, line.text);
        return std::unexpected(rule.error());
    }
    (line.section == Section::Header ? header_rules : record_rules).push_back(std::move(*rule));
    return {};
}

Result<void> read_config(std::string_view text, const std::function<Result<void>(const ContentLine&)>& on_setting,
                         std::vector<rule::Rule>& header_rules, std::vector<rule::Rule>& record_rules,
                         std::string_view log_target) {
    return for_each_content_line(text, [&](const ContentLine& line) -> Result<void> {
        if (line.section == Section::Setting) return on_setting(line);
        return append_rule(line, header_rules, record_rules, log_target);
    });
}

}  // namespace talvorlib::logic::config_text
