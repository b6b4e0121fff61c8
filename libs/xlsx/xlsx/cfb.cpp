// The compound file: header, DIFAT, FAT, mini FAT, directory and streams.
#include <xlsx/detail/cfb.hpp>
#include <xlsx/detail/le_bytes.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

namespace xlsx::detail {

namespace {

// Sector numbers above max_regular_sector are markers, not positions: end_of_chain and free_sector
// both end a DIFAT chain, and no_stream marks an empty sibling link in the directory tree.
constexpr std::uint32_t max_regular_sector = 0xFFFFFFFA;
constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
constexpr std::uint32_t free_sector = 0xFFFFFFFF;
constexpr std::uint32_t no_stream = 0xFFFFFFFF;
constexpr unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Only ASCII letters are folded, so names match without regard to letter case, and every other
// character must match exactly.
char16_t fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

bool is_compound_file(std::string_view bytes) {
    return bytes.size() >= sizeof signature && std::memcmp(bytes.data(), signature, sizeof signature) == 0;
}

std::expected<CompoundFile, std::string> CompoundFile::open(std::string_view bytes) {
    if (!is_compound_file(bytes)) return std::unexpected("not a compound file");
    // The header is read at fixed offsets up to 512, so a shorter file is refused before any field
    // is read.
    if (bytes.size() < 512) return std::unexpected("the compound file is shorter than its header");
    CompoundFile file;
    file.m_bytes = bytes;
    const std::uint16_t major = le16(bytes, 26);
    const std::uint16_t sector_shift = le16(bytes, 30);
    if (le16(bytes, 28) != 0xFFFE) return std::unexpected("the compound file header has a wrong byte order mark");
    if (sector_shift != 9 && sector_shift != 12)
        return std::unexpected("the compound file header gives a sector size of 2^" + std::to_string(sector_shift) +
                               " bytes, neither 512 nor 4096");
    if (major != 3 && major != 4)
        return std::unexpected("the compound file is of version " + std::to_string(major) + ", neither 3 nor 4");
    if (le16(bytes, 32) != 6) return std::unexpected("the compound file header gives a mini sector size other than 64");
    // A shift of 9 gives 512-byte sectors and 12 gives 4096-byte sectors, the only two sizes
    // accepted above.
    file.m_sector_size = 1u << sector_shift;
    file.m_mini_cutoff = le32(bytes, 56);
    const std::uint32_t sector_size = file.m_sector_size;
    // The header fills the whole first sector-sized block, so at least one more byte is needed
    // before there is any sector.
    if (bytes.size() <= sector_size) return std::unexpected("the compound file has no sectors after its header");
    // A last sector cut short is read as far as it goes.
    const std::uint64_t sector_count = (bytes.size() - sector_size + sector_size - 1) / sector_size;
    // A FAT or DIFAT sector holds 32-bit entries: 128 in a 512-byte sector, 1024 in a 4096-byte
    // one.
    const std::uint32_t per_sector = sector_size / 4;
    // Sector n starts at (n + 1) * sector_size because the header fills the first block, so sector
    // 0 of a 512-byte file lies at 512. Callers keep id below sector_count, so the start stays
    // inside the file and only the last sector can come back short.
    auto sector = [&](std::uint32_t id) -> std::string_view {
        std::uint64_t at = (static_cast<std::uint64_t>(id) + 1) * sector_size;
        return bytes.substr(at, std::min<std::uint64_t>(sector_size, bytes.size() - at));
    };

    // The DIFAT: 109 FAT sector numbers in the header, the rest in a chain of DIFAT sectors.
    const std::uint32_t fat_sectors = le32(bytes, 44);
    // The claimed count is checked against the file's size before the FAT is reserved, so a false
    // count cannot make a huge allocation.
    if (fat_sectors > sector_count)
        return std::unexpected("the compound file header claims " + std::to_string(fat_sectors) +
                               " FAT sectors, more than the file holds");
    std::vector<std::uint32_t> fat_ids;
    // The header lists at most 109 FAT sector numbers, from offset 76.
    for (std::uint32_t i = 0; i < 109 && fat_ids.size() < fat_sectors; ++i) fat_ids.push_back(le32(bytes, 76 + 4 * i));
    std::uint32_t difat = le32(bytes, 68);
    // The step count caps the walk at the number of sectors, so a DIFAT chain that loops back on
    // itself ends in an error.
    for (std::uint64_t steps = 0; fat_ids.size() < fat_sectors; ++steps) {
        if (difat == end_of_chain || difat == free_sector)
            return std::unexpected("the compound file's DIFAT ends before it lists every FAT sector");
        if (difat >= sector_count || steps > sector_count)
            return std::unexpected("the compound file's DIFAT chain points outside the file or loops");
        std::string_view s = sector(difat);
        if (s.size() < sector_size) return std::unexpected("a DIFAT sector of the compound file is cut short");
        // The last entry of a DIFAT sector is the next DIFAT sector's number, so each one adds
        // per_sector - 1 FAT ids: 127 for 512-byte sectors.
        for (std::uint32_t i = 0; i + 1 < per_sector && fat_ids.size() < fat_sectors; ++i)
            fat_ids.push_back(le32(s, 4 * i));
        difat = le32(s, 4 * (per_sector - 1));
    }

    // The FAT.
    file.m_fat.reserve(static_cast<std::size_t>(fat_sectors) * per_sector);
    // m_fat ends up indexed by sector number, and each entry gives the next sector of its chain.
    for (std::uint32_t id : fat_ids) {
        if (id >= sector_count) return std::unexpected("a FAT sector of the compound file lies outside the file");
        std::string_view s = sector(id);
        if (s.size() < sector_size) return std::unexpected("a FAT sector of the compound file is cut short");
        for (std::uint32_t i = 0; i < per_sector; ++i) file.m_fat.push_back(le32(s, 4 * i));
    }

    // The directory: a chain of sectors of 128-byte entries.
    auto directory = file.read_chain(le32(bytes, 48), std::numeric_limits<std::uint64_t>::max(), false);
    if (!directory) return std::unexpected("the compound file's directory: " + directory.error());
    // A trailing partial entry of fewer than 128 bytes is ignored.
    for (std::size_t at = 0; at + 128 <= directory->size(); at += 128) {
        std::string_view e = std::string_view(*directory).substr(at, 128);
        Entry entry;
        // The stored length counts bytes and includes the terminating null. It is capped at the
        // 64-byte name field, and the loop drops the last unit, so a length of 12 gives 6 units
        // and keeps 5 characters.
        std::uint16_t name_bytes = std::min<std::uint16_t>(le16(e, 64), 64);
        for (std::size_t i = 0; i + 1 < name_bytes / 2u; ++i) entry.name.push_back(static_cast<char16_t>(le16(e, 2 * i)));
        entry.type = static_cast<std::uint8_t>(e[66]);
        entry.left = le32(e, 68);
        entry.right = le32(e, 72);
        entry.child = le32(e, 76);
        entry.start = le32(e, 116);
        // Version 3 uses only the low 32 bits of the size, and version 4 uses all 64.
        entry.size = major == 3 ? le32(e, 120) : le32(e, 120) | static_cast<std::uint64_t>(le32(e, 124)) << 32;
        file.m_entries.push_back(std::move(entry));
    }
    // find starts from entry 0, so it must be the root entry, of type 5.
    if (file.m_entries.empty() || file.m_entries.front().type != 5)
        return std::unexpected("the compound file's directory has no root entry");

    // The mini stream (held by the root entry) and the mini FAT.
    const Entry& root = file.m_entries.front();
    // The root's chain of regular sectors holds the mini stream, and the mini FAT is a regular
    // chain starting at the number at header offset 60. Both are read only when the root holds
    // data.
    if (root.size > 0) {
        auto mini = file.read_chain(root.start, root.size, false);
        if (!mini) return std::unexpected("the compound file's mini stream: " + mini.error());
        file.m_mini_stream = std::move(*mini);
        auto mini_fat = file.read_chain(le32(bytes, 60), std::numeric_limits<std::uint64_t>::max(), false);
        if (!mini_fat) return std::unexpected("the compound file's mini FAT: " + mini_fat.error());
        for (std::size_t at = 0; at + 4 <= mini_fat->size(); at += 4) file.m_mini_fat.push_back(le32(*mini_fat, at));
    }
    return file;
}

template <class Visit>
std::expected<void, std::string> CompoundFile::walk_chain(std::uint32_t start, std::uint64_t size, bool mini,
                                                          Visit&& visit) const {
    // `size` of max() walks the whole chain (directory, mini FAT).
    const bool whole_chain = size == std::numeric_limits<std::uint64_t>::max();
    // Mini chains count 64-byte units of the mini stream from offset 0. Regular chains count
    // sectors of the file after the header, so their base is one sector.
    const std::vector<std::uint32_t>& table = mini ? m_mini_fat : m_fat;
    const std::string_view source = mini ? std::string_view(m_mini_stream) : m_bytes;
    const std::uint64_t unit = mini ? 64 : m_sector_size;
    const std::uint64_t base = mini ? 0 : m_sector_size;
    std::uint64_t done = 0;
    std::uint32_t id = start;
    // A sector met twice is a loop, even when the stream's size would end the walk.
    std::vector<bool> seen(table.size(), false);
    // Walking a whole chain stops at end_of_chain, and walking a sized stream stops once `size`
    // bytes are gathered. That is why the check below can only fail for a sized stream.
    for (std::uint64_t steps = 0; whole_chain ? id != end_of_chain : done < size; ++steps) {
        if (id == end_of_chain) return std::unexpected("the sector chain ends before the stream's size");
        if (id > max_regular_sector || id >= table.size())
            return std::unexpected("the sector chain points at sector " + std::to_string(id) + ", outside the file");
        // Every step visits a new entry of the table, so a chain longer than the table, or one
        // that meets a sector twice, must loop.
        if (steps >= table.size() || seen[id]) return std::unexpected("the sector chain loops");
        seen[id] = true;
        // In 512-byte regular sectors, sector 3 lies at 512 + 3 * 512 = 2048, and mini unit 3 lies
        // at 192 of the mini stream.
        const std::uint64_t at = base + id * unit;
        if (at >= source.size())
            return std::unexpected("the sector chain points at sector " + std::to_string(id) + ", outside the file");
        // The last unit of a stream may be only partly used, and the last sector of a file may be
        // cut short, so each take is bounded by both.
        std::uint64_t take = std::min<std::uint64_t>(unit, source.size() - at);
        if (!whole_chain) take = std::min<std::uint64_t>(take, size - done);
        visit(at, take);
        done += take;
        // A short unit while bytes are still owed means the source ran out before the stream did.
        if (!whole_chain && take < unit && done < size) return std::unexpected("the stream runs past the end of the file");
        // id is below table.size() here, as checked above, so this lookup stays in bounds.
        id = table[id];
    }
    return {};
}

std::expected<std::string, std::string> CompoundFile::read_chain(std::uint32_t start, std::uint64_t size, bool mini) const {
    const std::string_view source = mini ? std::string_view(m_mini_stream) : m_bytes;
    std::string out;
    // Never more than the source could hold: the size may lie.
    if (size != std::numeric_limits<std::uint64_t>::max())
        out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, source.size())));
    // Each visited piece is copied from the same source the walk measured, either the mini stream
    // or the file.
    auto walked = walk_chain(start, size, mini, [&](std::uint64_t at, std::uint64_t take) { out.append(source.substr(at, take)); });
    if (!walked) return std::unexpected(walked.error());
    return out;
}

const CompoundFile::Entry* CompoundFile::find(std::string_view name) const {
    // The root's children form a tree through left and right siblings; a
    // hostile file can make it cyclic, so every entry is visited once at most.
    std::vector<bool> seen(m_entries.size(), false);
    // Only the root's child and the left and right links are followed, never a child's own child,
    // so only streams directly in the root storage are found.
    std::vector<std::uint32_t> pending{m_entries.front().child};
    while (!pending.empty()) {
        std::uint32_t id = pending.back();
        pending.pop_back();
        if (id == no_stream || id >= m_entries.size() || seen[id]) continue;
        seen[id] = true;
        const Entry& e = m_entries[id];
        // Lengths are compared in code units, and each ASCII byte of the name is folded the same
        // way as the directory's UTF-16 unit.
        if (e.name.size() == name.size() &&
            std::equal(e.name.begin(), e.name.end(), name.begin(),
                       [](char16_t a, char b) { return fold(a) == fold(static_cast<char16_t>(b)); }))
            return &e;
        pending.push_back(e.left);
        pending.push_back(e.right);
    }
    return nullptr;
}

bool CompoundFile::has_stream(std::string_view name) const {
    const Entry* e = find(name);
    return e && e->type == 2;
}

std::expected<const CompoundFile::Entry*, std::string> CompoundFile::stream_entry(std::string_view name,
                                                                                 std::uint64_t max_bytes) const {
    const Entry* e = find(name);
    if (!e || e->type != 2) return std::unexpected("the compound file has no stream \"" + std::string(name) + "\"");
    // The size is checked against the limit before any chain is walked or buffer reserved.
    if (e->size > max_bytes)
        return std::unexpected("the stream \"" + std::string(name) + "\" is larger than the reading limit (" +
                               std::to_string(e->size) + " bytes)");
    return e;
}

std::expected<std::string, std::string> CompoundFile::read_stream(std::string_view name, std::uint64_t max_bytes) const {
    auto e = stream_entry(name, max_bytes);
    if (!e) return std::unexpected(e.error());
    // A stream below the mini cutoff lives in the mini stream. With the usual cutoff of 4096, a
    // 100-byte stream is read there, and a 4096-byte stream is read from regular sectors.
    auto bytes = read_chain((*e)->start, (*e)->size, (*e)->size < m_mini_cutoff);
    if (!bytes) return std::unexpected("the stream \"" + std::string(name) + "\": " + bytes.error());
    return bytes;
}

std::expected<std::optional<std::vector<CompoundFile::Piece>>, std::string> CompoundFile::stream_pieces(
    std::string_view name, std::uint64_t max_bytes) const {
    auto e = stream_entry(name, max_bytes);
    if (!e) return std::unexpected(e.error());
    // The bytes of a mini-stream stream sit in the copied m_mini_stream, not at offsets of the
    // file, so no pieces can be given for them.
    if ((*e)->size < m_mini_cutoff) return std::nullopt;
    std::vector<Piece> pieces;
    // Offsets are positions in the file. In 512-byte sectors, sectors 3 and 4 start at 2048 and
    // 2560, so they merge into one piece of 1024 bytes.
    auto walked = walk_chain((*e)->start, (*e)->size, false, [&](std::uint64_t at, std::uint64_t take) {
        // Sectors that follow one another in the file make one piece.
        if (!pieces.empty() && pieces.back().offset + pieces.back().size == at) pieces.back().size += take;
        else pieces.push_back({at, take});
    });
    if (!walked) return std::unexpected("the stream \"" + std::string(name) + "\": " + walked.error());
    return pieces;
}

}  // namespace xlsx::detail
