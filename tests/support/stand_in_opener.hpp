#pragma once
// A stand-in for the desktop's opener (xdg-open) first on PATH while it
// lives: a real program that records the arguments of each call, so a test
// sees exactly what the program handed over. POSIX only.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class StandInOpener {
public:
    explicit StandInOpener(const std::filesystem::path& folder) : m_folder(folder) {
        std::filesystem::create_directories(m_folder / "bin");
        const std::filesystem::path program = m_folder / "bin" / "xdg-open";
        // One record per call: the count, then each argument, NUL-terminated.
        // Written aside and renamed, so a reader never sees half a record.
        std::ofstream(program) << "#!/bin/sh\n"
                               << "n=$(ls \"" << m_folder.string() << "\" | grep -c '^call-')\n"
                               << "printf '%s\\0' \"$#\" \"$@\" > \"" << m_folder.string() << "/part\"\n"
                               << "mv \"" << m_folder.string() << "/part\" \"" << m_folder.string()
                               << "/call-$n\"\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        if (const char* old = std::getenv("PATH")) m_old_path = old;
        // First on PATH, the system's programs (which the stand-in uses) after it.
        ::setenv("PATH", ((m_folder / "bin").string() + ":" + m_old_path.value_or("/usr/bin:/bin")).c_str(), 1);
    }
    ~StandInOpener() {
        if (m_old_path) ::setenv("PATH", m_old_path->c_str(), 1);
        else ::unsetenv("PATH");
    }
    StandInOpener(const StandInOpener&) = delete;
    StandInOpener& operator=(const StandInOpener&) = delete;

    // The arguments of call `index` (from 0), once it has been made (the
    // opener runs on its own); empty when it was not made within a minute.
    std::vector<std::string> call(int index) const {
        const std::filesystem::path record = m_folder / ("call-" + std::to_string(index));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(record, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<std::string> fields;
        const std::string all = text.str();
        std::size_t start = 0;
        for (std::size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1) {
            fields.push_back(all.substr(start, end - start));
        }
        if (fields.empty()) return {};
        return std::vector<std::string>(fields.begin() + 1, fields.end());
    }

private:
    std::filesystem::path m_folder;
    std::optional<std::string> m_old_path;
};

}  // namespace test_support
