/*
 * Picks the folder to work from, the working directory when it holds assets/ and else the
 * executable's folder, which is found from the running program's own path as the system reports
 * it.
 */
#include "talvor/assets_home.hpp"

#include <system_error>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace talvor {

namespace {

// An empty folder is refused first, since "" / "assets" would test the relative "assets" in the
// working directory; the error_code makes an unreadable folder count as lacking assets instead of
// throwing.
bool has_assets(const std::filesystem::path& folder) {
    std::error_code error;
    return !folder.empty() && std::filesystem::is_directory(folder / "assets", error);
}

}  // namespace

std::optional<std::filesystem::path> assets_home(const std::filesystem::path& working,
                                                 const std::filesystem::path& executable_folder) {
    if (has_assets(working)) return working;
    if (has_assets(executable_folder)) return executable_folder;
    return std::nullopt;
}

std::filesystem::path executable_folder() {
#if defined(_WIN32)
    // Long paths: grow the buffer until the name fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A name that fills the whole buffer may have been cut, so only a shorter result is taken;
        // otherwise the buffer doubles (260, 520, 1040, ...) and the call is repeated.
        if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without a readable /proc/self/exe the error is set and the folder is empty.
    return error ? std::filesystem::path() : self.parent_path();
#endif
}

}  // namespace talvor
