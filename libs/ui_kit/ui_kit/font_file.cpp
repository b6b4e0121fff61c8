/*
 * Checks that the first face of a TrueType/OpenType font or collection can be read without leaving
 * the data, before stb_truetype is given the bytes. first_face finds where that face's table
 * directory starts. check_font_bytes then walks the directory, records the offset and length of
 * the tables it needs, and checks that they exist and are long enough. Only after every offset it
 * reads is known to lie inside the data does it let stb_truetype open the font as a final test.
 * Reader does no bounds checks of its own, so each of its reads here comes after a has() test.
 */
#include "ui_kit/font_file.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <stb_truetype.h>

namespace ui_kit::fonts {

namespace {

// Held as 64-bit so that offset plus length, both read from 32-bit fields, cannot wrap.
struct Table {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

class Reader {
public:
    explicit Reader(std::span<const unsigned char> bytes) : m_bytes(bytes) {}
    // Tests the offset first so the subtraction cannot underflow: with 100 bytes, offset 96 and
    // length 4 pass, but length 5 fails.
    bool has(std::uint64_t offset, std::uint64_t length) const {
        return offset <= m_bytes.size() && length <= m_bytes.size() - offset;
    }
    // Big-endian, as font files store their numbers.
    std::uint32_t u16(std::uint64_t at) const { return (std::uint32_t{m_bytes[at]} << 8) | m_bytes[at + 1]; }
    std::uint32_t u32(std::uint64_t at) const { return (u16(at) << 16) | u16(at + 2); }
    std::string_view tag(std::uint64_t at) const {
        return {reinterpret_cast<const char*>(m_bytes.data() + at), 4};
    }
    std::size_t size() const { return m_bytes.size(); }

private:
    std::span<const unsigned char> m_bytes;
};

std::unexpected<std::string> fault(std::string text) { return std::unexpected(std::move(text)); }

// Where the first face's table directory starts.
std::expected<std::uint64_t, std::string> first_face(const Reader& font) {
    if (!font.has(0, 12)) {
        return fault("not a TrueType or OpenType font (too short)");
    }
    // A collection header holds the face count at byte 8 and the first face's offset at byte 12.
    if (font.tag(0) == "ttcf") {
        const std::uint32_t faces = font.u32(8);
        if (faces == 0 || !font.has(12, 4)) {
            return fault("a font collection without faces");
        }
        // This offset is unchecked here; check_font_bytes tests that 12 bytes exist there.
        return font.u32(12);
    }
    const std::uint32_t version = font.u32(0);
    if (version != 0x00010000 && font.tag(0) != "true" && font.tag(0) != "OTTO" && font.tag(0) != "typ1") {
        return fault("not a TrueType or OpenType font");
    }
    return 0;
}

}  // namespace

std::expected<void, std::string> check_font_bytes(std::span<const unsigned char> bytes) {
    const Reader font(bytes);
    auto face = first_face(font);
    if (!face) {
        return std::unexpected(face.error());
    }
    if (!font.has(*face, 12)) {
        return fault(fmt::format("the file is cut short: the first face starts at byte {} of {}", *face, font.size()));
    }
    // Each 16-byte record holds the tag, a checksum, the offset and the length, so 10 tables need
    // 160 bytes after the 12-byte header.
    const std::uint32_t table_count = font.u16(*face + 4);
    if (!font.has(*face + 12, std::uint64_t{table_count} * 16)) {
        return fault(fmt::format("the file is cut short: the table directory of {} tables ends past byte {}",
                                 table_count, font.size()));
    }

    std::optional<Table> cmap, head, hhea, hmtx, loca, glyf, cff;
    for (std::uint32_t t = 0; t < table_count; ++t) {
        const std::uint64_t record = *face + 12 + std::uint64_t{t} * 16;
        const Table table{font.u32(record + 8), font.u32(record + 12)};
        const std::string_view tag = font.tag(record);
        // Every record must lie inside the data, even for tables never used; when a tag repeats,
        // the later record wins.
        if (!font.has(table.offset, table.length)) {
            return fault(fmt::format("the file is cut short: table '{}' ends at byte {} of {}", tag,
                                     table.offset + table.length, font.size()));
        }
        const std::array<std::pair<std::string_view, std::optional<Table>*>, 7> wanted = {
            std::pair{"cmap", &cmap}, {"head", &head}, {"hhea", &hhea}, {"hmtx", &hmtx},
            {"loca", &loca},          {"glyf", &glyf}, {"CFF ", &cff}};
        for (const auto& [name, slot] : wanted) {
            if (tag == name) {
                *slot = table;
            }
        }
    }

    // The parts of these tables stb_truetype reads on its own account.
    const std::array<std::pair<const char*, std::pair<const std::optional<Table>*, std::uint64_t>>, 4> needed = {
        std::pair{"cmap", std::pair{&cmap, std::uint64_t{4}}}, {"head", {&head, 54}}, {"hhea", {&hhea, 36}},
        {"hmtx", {&hmtx, 0}}};
    // The minimums cover what is read: 4 bytes of cmap for its version and subtable count, 54 of
    // head, 36 of hhea; hmtx only has to exist.
    for (const auto& [name, table] : needed) {
        if (!*table.first) {
            return fault(fmt::format("not a usable font: it has no '{}' table", name));
        }
        if ((*table.first)->length < table.second) {
            return fault(fmt::format("not a usable font: table '{}' is too short", name));
        }
    }
    if (!cff && !(glyf && loca)) {
        return fault("not a usable font: it has neither 'glyf' with 'loca' nor 'CFF ' outlines");
    }
    // Safe to read because cmap is inside the data and at least 4 bytes long; each 8-byte encoding
    // record follows the 4-byte header, with its subtable offset at record byte 4, relative to the
    // start of cmap.
    const std::uint32_t subtables = font.u16(cmap->offset + 2);
    if (cmap->length < 4 + std::uint64_t{subtables} * 8) {
        return fault("not a usable font: table 'cmap' is too short for its subtables");
    }
    for (std::uint32_t s = 0; s < subtables; ++s) {
        const std::uint64_t subtable = font.u32(cmap->offset + 4 + std::uint64_t{s} * 8 + 4);
        if (subtable + 4 > cmap->length) {
            return fault("not a usable font: a 'cmap' subtable lies outside the table");
        }
    }

    // Only now is stb_truetype safe to ask.
    stbtt_fontinfo info{};
    // Asks only for face 0, the face whose tables were checked above.
    if (stbtt_GetNumberOfFonts(bytes.data()) <= 0 ||
        stbtt_InitFont(&info, bytes.data(), stbtt_GetFontOffsetForIndex(bytes.data(), 0)) == 0) {
        return fault("not a usable font: stb_truetype cannot read it");
    }
    return {};
}

}  // namespace ui_kit::fonts
