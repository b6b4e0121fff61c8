/*
 * Converts between one-based column and row numbers and A1 text. column_letters writes the column
 * in base 26 with no zero digit, and cell_ref_text adds the row after it. parse_cell_ref reads an
 * optional "$", then letters, then an optional "$" and digits, and the range check decides the
 * result.
 */
#include <xlsx/cell_ref.hpp>

namespace xlsx {

std::string column_letters(std::uint32_t col) {
    char buffer[8];
    int at = 8;
    while (col != 0 && at > 0) {
        // Subtracting one before each step makes the digits run A..Z with no zero: 28 gives 'B'
        // and leaves 1, which gives 'A', so "AB".
        buffer[--at] = static_cast<char>('A' + (col - 1) % 26);
        col = (col - 1) / 26;
    }
    return std::string(buffer + at, buffer + 8);
}

std::string cell_ref_text(std::uint32_t col, std::uint32_t row) {
    std::string text = column_letters(col);
    text += std::to_string(row);
    return text;
}

std::optional<CellRef> parse_cell_ref(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && text[at] == '$') ++at;
    std::uint32_t col = 0;
    std::size_t letters = 0;
    while (at < text.size()) {
        char c = text[at];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') break;
        // Three letters and seven digits are the most the range allows, so the sums cannot
        // overflow before in_range rejects anything past XFD1048576.
        if (++letters > 3) return std::nullopt;
        col = col * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
        ++at;
    }
    if (letters == 0) return std::nullopt;
    if (at < text.size() && text[at] == '$') ++at;
    std::uint32_t row = 0;
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (++digits > 7) return std::nullopt;
        row = row * 10 + static_cast<std::uint32_t>(text[at] - '0');
        ++at;
    }
    if (digits == 0 || at != text.size()) return std::nullopt;
    CellRef ref{col, row};
    if (!ref.in_range()) return std::nullopt;
    return ref;
}

}  // namespace xlsx
