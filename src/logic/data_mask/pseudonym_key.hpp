#pragma once
// The secret behind pseudonyms: equal values get equal tokens under one key,
// and no one without the key can recompute them. A run makes its key from the
// operating system's random source, or reuses one kept in a key file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "defs/error.hpp"

namespace talvorlib::logic::data_mask {

class PseudonymKey {
public:
    static constexpr std::size_t size = 32;

    // A fresh key from the system's random source.
    static defs::error::Result<PseudonymKey> random();
    // The key kept in `path`: exactly `size` bytes. A file that does not exist
    // yet is created with a fresh key, readable and writable by its owner only
    // (on Windows, the user profile's default permissions).
    static defs::error::Result<PseudonymKey> from_file(const std::filesystem::path& path);
    // A key of known bytes, for tests.
    static PseudonymKey from_bytes(const std::array<std::uint8_t, size>& bytes);

    // "P" and 10 hex digits of the keyed BLAKE2b hash of the text.
    std::string token(std::string_view text) const;
    // The same appended to `out`.
    void append_token(std::string_view text, std::string& out) const;

private:
    PseudonymKey() = default;
    std::array<std::uint8_t, size> m_bytes{};
};

}  // namespace talvorlib::logic::data_mask
