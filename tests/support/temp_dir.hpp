#pragma once
// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes away.

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

class TempDir {
public:
    explicit TempDir(std::string_view prefix = "talvor-test");
    ~TempDir();
    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // path() / name, the name read as UTF-8 (as the tests write Chinese
    // names) on every system; nothing is created.
    std::filesystem::path file(std::string_view name) const {
        return m_path / std::u8string_view(reinterpret_cast<const char8_t*>(name.data()), name.size());
    }

private:
    std::filesystem::path m_path;
};

}  // namespace test_support
