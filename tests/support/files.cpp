/*
 * Finds fixtures and the built CLI from directories fixed at build time, and reads, writes and
 * copies files as raw bytes for the tests.
 */
#include "support/files.hpp"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test_support {

std::filesystem::path fixture_path(std::string_view name) {
    return std::filesystem::path(TALVOR_SUPPORT_FIXTURES_DIR) / name;
}

std::filesystem::path talvor_cli_path() {
    return std::filesystem::path(TALVOR_SUPPORT_BINARY_DIR) / "src" / "talvor-cli";
}

std::string outside_path(const std::filesystem::path& path) {
    const std::filesystem::path absolute = std::filesystem::absolute(path);
#if defined(_WIN32)
    // Wine's kernel32 says where a Windows path lies on the build machine.
    using UnixName = char* (*)(const wchar_t*);
    // Under wine, kernel32 exports wine_get_unix_file_name. The name it returns is copied and then
    // freed on the process heap. When the export or the name is missing, the code falls through to
    // the plain path.
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
        if (auto unix_name = reinterpret_cast<UnixName>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")))) {
            if (char* name = unix_name(absolute.c_str())) {
                std::string text(name);
                HeapFree(GetProcessHeap(), 0, name);
                return text;
            }
        }
    }
#endif
    // Elsewhere, and as the fallback, the UTF-8 bytes of the absolute path are copied unchanged
    // into a std::string.
    const std::u8string text = absolute.u8string();
    return std::string(text.begin(), text.end());
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    // Any existing file is truncated. The stream check after the write catches both a failed open
    // and a failed write.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::filesystem::path copy_fixture(std::string_view name, const std::filesystem::path& folder,
                                   std::string_view new_name) {
    // An empty new_name keeps the fixture's own name, and an existing target is overwritten.
    auto target = folder / (new_name.empty() ? name : new_name);
    std::filesystem::copy_file(fixture_path(name), target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

}  // namespace test_support
