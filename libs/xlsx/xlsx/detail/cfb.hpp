#pragma once
// The compound file ([MS-CFB]): the container of .xls and .et workbooks, and of
// password-protected .xlsx packages. Read from memory; every chain, size and
// index is checked against the file before it is followed, so a hostile file
// fails with a message instead of looping or reading out of bounds.
// Internal to the xlsx library.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx::detail {

// Whether the bytes start with the compound file signature.
bool is_compound_file(std::string_view bytes);

class CompoundFile {
public:
    // Reads header, DIFAT, FAT, mini FAT and directory of `bytes`, which must
    // outlive the object. The message says what is wrong.
    static std::expected<CompoundFile, std::string> open(std::string_view bytes);

    // Whether the root storage holds a stream of this name (ASCII, compared
    // without regard to letter case, as the format asks).
    bool has_stream(std::string_view name) const;
    // The stream's bytes; fails when it is missing, its chain is broken or it
    // is bigger than `max_bytes`.
    std::expected<std::string, std::string> read_stream(std::string_view name, std::uint64_t max_bytes) const;
    // Where a stream's bytes lie in the file, in stream order, after the checks
    // read_stream makes (and failing as it does): a caller holding the file's
    // bytes can gather them without a second buffer. None for a stream in
    // the mini stream.
    struct Piece {
        std::uint64_t offset = 0, size = 0;
    };
    std::expected<std::optional<std::vector<Piece>>, std::string> stream_pieces(std::string_view name,
                                                                                std::uint64_t max_bytes) const;

private:
    struct Entry {
        std::u16string name;
        std::uint8_t type = 0;  // 1 storage, 2 stream, 5 root
        std::uint32_t left = 0, right = 0, child = 0;
        std::uint32_t start = 0;
        std::uint64_t size = 0;
    };

    const Entry* find(std::string_view name) const;
    std::expected<const Entry*, std::string> stream_entry(std::string_view name, std::uint64_t max_bytes) const;
    // Follows a chain of sectors (of the mini stream when `mini`) for `size`
    // bytes (or to its end, for max()), handing each piece's offset and length to `visit`.
    template <class Visit>
    std::expected<void, std::string> walk_chain(std::uint32_t start, std::uint64_t size, bool mini, Visit&& visit) const;
    std::expected<std::string, std::string> read_chain(std::uint32_t start, std::uint64_t size, bool mini) const;

    std::string_view m_bytes;
    std::uint32_t m_sector_size = 512;
    std::uint32_t m_mini_cutoff = 4096;
    std::vector<std::uint32_t> m_fat;
    std::vector<std::uint32_t> m_mini_fat;
    std::vector<Entry> m_entries;
    std::string m_mini_stream;
};

}  // namespace xlsx::detail
