#include "path_picker/opener.hpp"

#include <core_utils/log.hpp>
#include <core_utils/utf8_path.hpp>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#endif

#ifndef _WIN32
extern char** environ;
#endif

namespace path_picker::opener {

namespace {
constexpr const char* log_target = "path_picker::opener";
}  // namespace

#ifdef _WIN32

std::expected<void, std::string> open_path(const std::filesystem::path& path) {
    // Values above 32 mean success; the rest are the old error codes.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) return {};
    const std::string why = "cannot open " + core_utils::utf8_path::to_utf8(path) + " (ShellExecute error " +
                            std::to_string(static_cast<long long>(result)) + ")";
    TLOG_WARN(log_target, "{}", why);
    return std::unexpected(why);
}

#else

std::expected<void, std::string> open_path(const std::filesystem::path& path) {
    std::string program = linux_opener;
    std::string argument = path.native();
    std::vector<char*> argv{program.data(), argument.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (spawned != 0) {
        const std::string why = std::string("cannot start ") + linux_opener + ": " + std::strerror(spawned);
        TLOG_WARN(log_target, "{}", why);
        return std::unexpected(why);
    }
    TLOG_INFO(log_target, "{} {}", linux_opener, core_utils::utf8_path::to_utf8(path));
    // xdg-open may stay until the application it starts has taken the file;
    // it is collected off the calling thread so the window never waits for it.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

#endif

}  // namespace path_picker::opener
