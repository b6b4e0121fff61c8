#include "support/files.hpp"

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

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::filesystem::path copy_fixture(std::string_view name, const std::filesystem::path& folder,
                                   std::string_view new_name) {
    auto target = folder / (new_name.empty() ? name : new_name);
    std::filesystem::copy_file(fixture_path(name), target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

}  // namespace test_support
