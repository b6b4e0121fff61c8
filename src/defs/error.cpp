/*
 * Turns table-model errors into text and parses unsigned 32-bit decimals for the address parsers.
 * parse_u32 reports its failures as ParseIntError, which Errorx can wrap. display, debug and
 * source_text each look only at the one alternative Errorx holds, through std::visit or
 * std::get_if.
 */
#include "defs/error.hpp"

namespace talvorlib::defs::error {

std::string_view ParseIntError::text() const {
    switch (kind) {
        case Kind::Empty: return "cannot parse integer from empty string";
        case Kind::InvalidDigit: return "invalid digit found in string";
        case Kind::PosOverflow: return "number too large to fit in target type";
    }
    // Reached only when kind holds a value outside the three enumerators, so the function still
    // returns a text.
    return "invalid digit found in string";
}

std::expected<std::uint32_t, ParseIntError> parse_u32(std::string_view text) {
    using Kind = ParseIntError::Kind;
    if (text.empty()) return std::unexpected(ParseIntError{Kind::Empty});
    // A lone sign is a bad digit, not an empty number.
    if (text.size() == 1 && (text.front() == '+' || text.front() == '-'))
        return std::unexpected(ParseIntError{Kind::InvalidDigit});
    // Only '+' is stripped; a leading '-' stays and fails the digit test below, so "-5" is
    // InvalidDigit.
    if (text.front() == '+') text.remove_prefix(1);
    // Digit by digit, like the standard parser: whichever fault comes first
    // wins, and on one character a bad digit wins over an overflow.
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::unexpected(ParseIntError{Kind::InvalidDigit});
        // Computed in 64 bits so the test below sees the true value: "4294967296" reaches
        // 429496729, then 4294967296, which exceeds UINT32_MAX and gives PosOverflow.
        const std::uint64_t next = std::uint64_t{value} * 10 + static_cast<std::uint64_t>(c - '0');
        if (next > UINT32_MAX) return std::unexpected(ParseIntError{Kind::PosOverflow});
        value = static_cast<std::uint32_t>(next);
    }
    return value;
}

std::string Errorx::display() const {
    struct Visitor {
        std::string operator()(const SheetNotFound&) const { return "not found the sheet"; }
        std::string operator()(const BookNotFound&) const { return "not found the book"; }
        std::string operator()(const InvalidCoordinate& e) const { return "invalid coordinate: " + debug_quote(e.text); }
        // The parser's own text is left out here; debug and source_text carry it.
        std::string operator()(const ParseIntError&) const { return "parse int error"; }
    };
    return std::visit(Visitor{}, m_value);
}

std::string Errorx::debug() const {
    struct Visitor {
        std::string operator()(const SheetNotFound&) const { return "SheetNotFound"; }
        std::string operator()(const BookNotFound& e) const { return "BookNotFound(" + debug_quote(e.source.text()) + ")"; }
        std::string operator()(const InvalidCoordinate& e) const { return "InvalidCoordinate(" + debug_quote(e.text) + ")"; }
        std::string operator()(const ParseIntError& e) const { return "ParseIntError(" + std::string(e.text()) + ")"; }
    };
    return std::visit(Visitor{}, m_value);
}

std::optional<std::string> Errorx::source_text() const {
    // SheetNotFound and InvalidCoordinate wrap nothing, so they fall through to nullopt.
    if (auto* book = std::get_if<BookNotFound>(&m_value)) return book->source.text();
    if (auto* parse = std::get_if<ParseIntError>(&m_value)) return std::string(parse->text());
    return std::nullopt;
}

}  // namespace talvorlib::defs::error
