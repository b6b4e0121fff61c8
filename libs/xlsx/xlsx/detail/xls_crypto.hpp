#pragma once
// Binary workbooks saved with the password every spreadsheet program tries
// first ("VelvetSweatshop", what Excel uses for a workbook that is only
// protected against changes) are RC4-encrypted ([MS-XLS] 2.2.10,
// [MS-OFFCRYPTO] 2.3.5.2 and 2.3.6). Our own small MD5, SHA-1 and RC4, since
// the layer takes no crypto library. Internal to the xlsx library.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace xlsx::detail {

std::array<std::uint8_t, 16> md5(std::string_view data);
std::array<std::uint8_t, 20> sha1(std::string_view data);

// Decrypts, in place, every record of `stream` after the FILEPASS record whose
// header starts at `file_pass_offset`, when the default password opens it.
// Fails with password_message when it does not, or the encryption is of a
// kind we do not read.
std::expected<void, std::string> decrypt_workbook_stream(std::string& stream, std::size_t file_pass_offset);

}  // namespace xlsx::detail
