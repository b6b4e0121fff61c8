/*
 * Creates a uniquely named folder under the system temporary folder when a TempDir is constructed,
 * and deletes it with its contents when the TempDir is destroyed. Moving hands the path to the new
 * object and clears it in the source, so only the new owner removes the folder.
 */
#include "support/temp_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace test_support {

TempDir::TempDir(std::string_view prefix) {
#if defined(_WIN32)
    // No mkdtemp: a random name, taken only if nobody has it yet.
    std::random_device random;
    // Up to 100 random names are tried before giving up.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = std::filesystem::temp_directory_path() /
                               (std::string(prefix) + "-" + std::to_string(random() % 1000000000u));
        std::error_code error;
        // create_directory returns false without an error when the name is already taken, so the
        // loop tries another name.
        if (std::filesystem::create_directory(candidate, error)) {
            m_path = candidate;
            return;
        }
        if (error) throw std::runtime_error("cannot create a temporary folder: " + error.message());
    }
    throw std::runtime_error("cannot find a free temporary folder name");
#else
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the six X's in the buffer in place, so pattern becomes the path of the
    // created folder.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    }
    m_path = pattern;
#endif
}

TempDir::~TempDir() {
    // An empty path marks a moved-from object, which owns no folder.
    if (!m_path.empty()) {
        std::error_code ignored;
        // Errors are swallowed because a destructor must not throw.
        std::filesystem::remove_all(m_path, ignored);
    }
}

TempDir::TempDir(TempDir&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        // The folder this object already owns is removed before it takes over the other object's
        // folder, so no folder is left behind.
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
        m_path = std::move(other.m_path);
        other.m_path.clear();
    }
    return *this;
}

}  // namespace test_support
