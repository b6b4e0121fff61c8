/*
 * Wraps the preset reader for the command line, turning its error into an English report with the
 * file's path, quoted through {:?}, as context.
 */
#include "cli/rules_file.hpp"

#include <fmt/format.h>

#include "logic/rule_presets.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::cli {

defs::error::Result<std::string> read_rules_file(const std::filesystem::path& path) {
    auto text = logic::rule_presets::read_rules_file(path);
    if (text) return std::move(*text);
    return std::unexpected(defs::error::Report(logic::rule_presets::english(text.error()))
                               .context(fmt::format("cannot read the rules file {:?}", utils::xlsx::path::to_utf8(path))));
}

}  // namespace talvorlib::cli
