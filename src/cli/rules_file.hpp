#pragma once
// Reading the RULES file of the rule-engine commands (table-to-row, extract).

#include <filesystem>
#include <string>

#include "defs/error.hpp"

namespace talvorlib::cli {

// The file's text, without a leading UTF-8 byte order mark (Windows editors
// write one); an error naming the file when it cannot be read.
defs::error::Result<std::string> read_rules_file(const std::filesystem::path& path);

}  // namespace talvorlib::cli
