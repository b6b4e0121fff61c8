#include "logic/multi_to_single_book/columns.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "defs/table/coordinate.hpp"
#include "defs/table/text.hpp"

namespace talvorlib::logic::multi_to_single_book::columns {

namespace text = defs::table::text;

namespace {

// Starts the key of an empty-headed column, before its letter. Normalized texts
// hold no control characters, so no header text can take such a key.
constexpr std::string_view empty_headed_mark = "\x01";

char32_t half_width(char32_t c) {
    if (c >= U'\uFF01' && c <= U'\uFF5E') return c - 0xFEE0;  // full-width ASCII forms
    return c;
}

char32_t case_folded(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c - U'A' + U'a';
    // Latin-1 capitals, and Greek and Cyrillic ones, which office users meet in headers.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)) return c + 0x20;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

}  // namespace

std::string normalized_header_text(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    bool pending_space = false;
    for (char32_t c : text::decode_lossy(raw)) {
        // A line break typed into a header (Alt+Enter) is white space like any other.
        if (text::is_white_space(c)) {
            pending_space = !out.empty();
            continue;
        }
        if (c < 0x20 || c == 0x7f) continue;
        if (pending_space) out += ' ';
        pending_space = false;
        text::append_utf8(out, case_folded(half_width(c)));
    }
    return out;
}

std::vector<std::string> column_keys(const xlsx::Worksheet& sheet, std::uint32_t header_rows, std::uint32_t cols) {
    // texts[(row - 1) * cols + (col - 1)]: the normalized text each header position shows.
    std::vector<std::string> texts(std::size_t{header_rows} * cols);
    for (const xlsx::Row& row : sheet.rows()) {
        if (row.number > header_rows) break;
        for (const xlsx::Cell& cell : row.cells) {
            if (cell.col > cols) break;
            texts[std::size_t{row.number - 1} * cols + (cell.col - 1)] = normalized_header_text(cell.text());
        }
    }
    // A merged header cell stands over every position it covers.
    for (const xlsx::MergedRange& merged : sheet.merged_ranges()) {
        if (!merged.last) continue;
        const std::uint32_t top = std::min(merged.first.row, merged.last->row);
        const std::uint32_t left = std::min(merged.first.col, merged.last->col);
        if (top > header_rows || left > cols) continue;
        const std::uint32_t bottom = std::min(std::max(merged.first.row, merged.last->row), header_rows);
        const std::uint32_t right = std::min(std::max(merged.first.col, merged.last->col), cols);
        const std::string shown = texts[std::size_t{top - 1} * cols + (left - 1)];
        for (std::uint32_t r = top; r <= bottom; ++r) {
            for (std::uint32_t c = left; c <= right; ++c) texts[std::size_t{r - 1} * cols + (c - 1)] = shown;
        }
    }

    std::vector<std::string> keys;
    keys.reserve(cols);
    std::unordered_map<std::string, unsigned> seen;
    for (std::uint32_t c = 1; c <= cols; ++c) {
        std::string key;
        const std::string* above = nullptr;
        for (std::uint32_t r = 1; r <= header_rows; ++r) {
            const std::string& part = texts[std::size_t{r - 1} * cols + (c - 1)];
            if (part.empty() || (above != nullptr && *above == part)) continue;
            if (!key.empty()) key += '-';
            key += part;
            above = &part;
        }
        if (key.empty()) {
            keys.push_back(fmt::format("{}{}", empty_headed_mark, defs::table::coordinate::int_to_xls_col(c)));
            continue;
        }
        unsigned& count = seen[key];
        std::string unique = key;
        if (++count > 1) {
            // "<key>_2" may itself be a header of this sheet; count on until a free one.
            unique = fmt::format("{}_{}", key, count);
            while (seen.contains(unique)) unique = fmt::format("{}_{}", key, ++count);
            seen[unique] = 1;
        }
        keys.push_back(std::move(unique));
    }
    return keys;
}

std::string shown_key(std::string_view key) {
    if (key.starts_with(empty_headed_mark)) return fmt::format("列{}", key.substr(empty_headed_mark.size()));
    return std::string(key);
}

std::vector<std::uint32_t> ColumnUnion::place(const std::vector<std::string>& keys) {
    std::vector<std::uint32_t> placed;
    placed.reserve(keys.size());
    for (const std::string& key : keys) {
        auto [found, added] = m_index.try_emplace(key, static_cast<std::uint32_t>(m_keys.size()));
        if (added) m_keys.push_back(key);
        placed.push_back(found->second);
    }
    return placed;
}

}  // namespace talvorlib::logic::multi_to_single_book::columns
