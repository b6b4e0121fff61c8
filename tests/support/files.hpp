#pragma once
// Where the fixtures and the built programs are, and small file helpers.

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// tests/fixtures/<name> in the source tree.
std::filesystem::path fixture_path(std::string_view name);
// The talvor-cli built in this build tree.
std::filesystem::path talvor_cli_path();

// The path as a program of the build machine (python3, LibreOffice) is given
// it. Under wine that is the Linux name of the Windows path (C:\users\... lies
// in the wine prefix), so the Windows tests can have openpyxl read their files.
std::string outside_path(const std::filesystem::path& path);

// The whole file as bytes; throws std::runtime_error when it cannot be read.
std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, std::string_view bytes);
// Copies a fixture into a folder (under the same name unless one is given) and
// returns the copy's path, so a test never risks changing the original.
std::filesystem::path copy_fixture(std::string_view name, const std::filesystem::path& folder,
                                   std::string_view new_name = {});

}  // namespace test_support
