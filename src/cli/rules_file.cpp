#include "cli/rules_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "utils/xlsx/path.hpp"

namespace talvorlib::cli {

defs::error::Result<std::string> read_rules_file(const std::filesystem::path& path) {
    auto failed = [&](std::string why) {
        return std::unexpected(defs::error::Report(std::move(why))
                                   .context(fmt::format("cannot read the rules file {:?}",
                                                        utils::xlsx::path::to_utf8(path))));
    };
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return failed("it is a folder");
    std::ifstream file(path, std::ios::binary);
    if (!file) return failed(std::strerror(errno));
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return failed(std::strerror(errno));
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return text;
}

}  // namespace talvorlib::cli
