/*
 * Converts between A1 address text and one-based row and column numbers. looks_like_address checks
 * the shape of the text for Coordinate::from, parse_xls_addr splits it at the first digit, and
 * xls_col_to_int and parse_u32 turn the parts into numbers. int_to_xls_col and to_xls_addr rebuild
 * text, which Coordinate and Rangex use to keep raw in step after every setter.
 */
#include "defs/table/coordinate.hpp"

#include <algorithm>

#include "defs/table/text.hpp"

namespace talvorlib::defs::table::coordinate {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Consumes one or more characters of the class from the front of text.
template <class Predicate>
bool take_run(std::string_view& text, Predicate in_class) {
    // The run's length is the distance to the first character outside the class; zero means
    // nothing was taken and the text is unchanged.
    const auto length = static_cast<std::size_t>(
        std::find_if_not(text.begin(), text.end(), in_class) - text.begin());
    text.remove_prefix(length);
    return length > 0;
}

bool take_cell(std::string_view& text) {
    // Digits are only tried after at least one letter was taken.
    return take_run(text, is_ascii_letter) && take_run(text, is_ascii_digit);
}

// Letters then digits, optionally followed by ':' and a second such cell, and
// nothing else.
bool looks_like_address(std::string_view text) {
    if (!take_cell(text)) return false;
    if (text.empty()) return true;
    if (text.front() != ':') return false;
    text.remove_prefix(1);
    // "A1:" fails here, as does "A1:B2x", since the second cell must end the text.
    return take_cell(text) && text.empty();
}

}  // namespace

std::string int_to_xls_col(std::uint32_t col) {
    std::string letters;
    while (col != 0) {
        // Digits come out least significant first, hence the insert at the front; subtracting 1
        // first lets 26 map to Z without a carry: 28 gives B, leaving 1, which gives A, so AB.
        letters.insert(letters.begin(), static_cast<char>('A' + (col - 1) % 26));
        col = (col - 1) / 26;
    }
    return letters;
}

std::string to_xls_addr(std::uint32_t row, std::uint32_t col) {
    return int_to_xls_col(col) + std::to_string(row);
}

std::uint32_t xls_col_to_int(std::string_view letters) {
    std::uint32_t result = 0;
    for (char32_t c : text::decode_lossy(letters)) {
        if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
        // Anything else counts too: its low byte less 64, in 8-bit arithmetic.
        const auto value = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c & 0xFF) - 64);
        // "AB": A gives 1, then 1 * 26 + 2 = 28; long inputs wrap in 32 bits.
        result = result * 26 + value;
    }
    return result;
}

std::expected<std::pair<std::uint32_t, std::uint32_t>, Errorx> parse_xls_addr(std::string_view text) {
    const auto first_digit = std::find_if(text.begin(), text.end(), is_ascii_digit);
    // A digit first ("1A") leaves no column letters, and no digit at all leaves no row; both are
    // invalid coordinates.
    if (first_digit == text.end() || first_digit == text.begin())
        return std::unexpected(Errorx::invalid_coordinate(std::string(text)));
    const auto split = static_cast<std::size_t>(first_digit - text.begin());
    const std::uint32_t col = xls_col_to_int(text.substr(0, split));
    auto row = error::parse_u32(text.substr(split));
    if (!row) return std::unexpected(Errorx(row.error()));
    // Row comes first in the pair, then column: "B3" gives (3, 2).
    return std::pair{*row, col};
}

Coordinate::Coordinate(std::uint32_t row, std::uint32_t col) : raw(to_xls_addr(row, col)), row(row), col(col) {}

std::expected<Coordinate, Errorx> Coordinate::from(std::string_view text) {
    // After this check parse_xls_addr's own InvalidCoordinate branch cannot trigger; "A1:B2"
    // passes it and fails later in parse_u32 on "1:B2".
    if (!looks_like_address(text)) return std::unexpected(Errorx::invalid_coordinate(std::string(text)));
    auto parsed = parse_xls_addr(text);
    if (!parsed) return std::unexpected(parsed.error());
    Coordinate coordinate;
    coordinate.raw = std::string(text);
    coordinate.row = parsed->first;
    coordinate.col = parsed->second;
    return coordinate;
}

void Coordinate::set_row(std::uint32_t new_row) {
    row = new_row;
    raw = to_xls_addr(row, col);
}

void Coordinate::set_col(std::uint32_t new_col) {
    col = new_col;
    raw = to_xls_addr(row, col);
}

void Coordinate::set_offset(std::uint32_t row_delta, std::uint32_t col_delta) {
    row += row_delta;
    col += col_delta;
    raw = to_xls_addr(row, col);
}

std::string Coordinate::debug() const {
    return fmt::format("Coordinate {{ raw: {}, row: {}, col: {} }}", error::debug_quote(raw), row, col);
}

// raw is declared before start and end, so it is built from the parameters before they are moved
// into the members; reordering the fields would make it read moved-from strings.
Rangex::Rangex(Coordinate start, Coordinate end)
    : raw(start.raw + ":" + end.raw), start(std::move(start)), end(std::move(end)) {}

Result<Rangex> Rangex::new_from_str(std::string_view text) {
    const auto colon = text.find(':');
    // Without a colon, substr(0, npos) is the whole text; the start is parsed before the colon
    // check, so a bad lone address reports its own error first.
    auto start = Coordinate::from(text.substr(0, colon));
    if (!start) return std::unexpected(error::Report(start.error()));
    // A single cell is not a range: report the whole text as the bad address.
    if (colon == std::string_view::npos)
        return std::unexpected(error::Report(Errorx::invalid_coordinate(std::string(text))));
    const std::string_view rest = text.substr(colon + 1);
    auto end = Coordinate::from(rest.substr(0, rest.find(':')));
    if (!end) return std::unexpected(error::Report(end.error()));
    Rangex range;
    range.raw = std::string(text);
    range.start = std::move(*start);
    range.end = std::move(*end);
    return range;
}

void Rangex::set_offset(std::uint32_t row_delta, std::uint32_t col_delta) {
    start.set_offset(row_delta, col_delta);
    end.set_offset(row_delta, col_delta);
    raw = start.raw + ":" + end.raw;
}

std::string Rangex::display() const { return "start:" + start.display() + " end:" + end.display(); }

std::string Rangex::debug() const {
    return fmt::format("Rangex {{ raw: {}, start: {}, end: {} }}", error::debug_quote(raw), start.debug(),
                       end.debug());
}

}  // namespace talvorlib::defs::table::coordinate
