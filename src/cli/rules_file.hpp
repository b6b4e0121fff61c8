#pragma once
// Reading the RULES file of the rule-engine commands (table-to-row, extract).

#include <filesystem>
#include <string>

#include "defs/error.hpp"

namespace talvorlib::cli {

// The file's text, without a leading UTF-8 byte order mark; an error naming
// the file when it cannot be read or is no rules text (binary, too big, not
// UTF-8: the window's presets are read the same way).
defs::error::Result<std::string> read_rules_file(const std::filesystem::path& path);

}  // namespace talvorlib::cli
