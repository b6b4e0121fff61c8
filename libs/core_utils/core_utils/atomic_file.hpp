#pragma once
// A small text file replaced whole: written to a temporary file beside it and
// renamed over it, so a crash or a full disk leaves the old file or the new
// one, never half of one.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace core_utils::atomic_file {

// Writes `bytes` to `file`, creating its folder when missing. The error says
// what failed, in English, with the path; the temporary file is gone then.
std::expected<void, std::string> write_whole(const std::filesystem::path& file, std::string_view bytes);

}  // namespace core_utils::atomic_file
