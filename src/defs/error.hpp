#pragma once
// Errors of the table model and workbook access (Errorx, with fixed English
// texts) and the general error report every other layer returns (Report, from
// core_utils, which the widget libraries share without knowing the app).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <core_utils/error.hpp>
#include <xlsx/error.hpp>

namespace talvorlib::defs::error {

// The standard unsigned integer parse error, with the texts users of the
// address parsers see.
struct ParseIntError {
    enum class Kind : std::uint8_t { Empty, InvalidDigit, PosOverflow };
    Kind kind = Kind::InvalidDigit;

    // "cannot parse integer from empty string", "invalid digit found in string",
    // "number too large to fit in target type".
    std::string_view text() const;
    bool operator==(const ParseIntError&) const = default;
};

using core_utils::error::debug_quote;

// Parses an unsigned 32-bit decimal: an optional leading '+', then digits only.
std::expected<std::uint32_t, ParseIntError> parse_u32(std::string_view text);

class Errorx {
public:
    struct SheetNotFound {
        bool operator==(const SheetNotFound&) const = default;
    };
    struct BookNotFound {
        xlsx::Error source;
        bool operator==(const BookNotFound&) const = default;
    };
    struct InvalidCoordinate {
        std::string text;
        bool operator==(const InvalidCoordinate&) const = default;
    };
    using Variant = std::variant<SheetNotFound, BookNotFound, InvalidCoordinate, ParseIntError>;

    Errorx(SheetNotFound v) : m_value(v) {}
    Errorx(BookNotFound v) : m_value(std::move(v)) {}
    Errorx(InvalidCoordinate v) : m_value(std::move(v)) {}
    // Implicit conversions, as from the workbook layer's and the integer parser's errors.
    Errorx(xlsx::Error source) : m_value(BookNotFound{std::move(source)}) {}
    Errorx(ParseIntError source) : m_value(source) {}

    static Errorx sheet_not_found() { return Errorx(SheetNotFound{}); }
    static Errorx invalid_coordinate(std::string text) { return Errorx(InvalidCoordinate{std::move(text)}); }

    const Variant& value() const { return m_value; }
    template <class V>
    bool is() const { return std::holds_alternative<V>(m_value); }

    // The fixed display text: "not found the sheet", "not found the book",
    // "invalid coordinate: \"$A$1\"", "parse int error".
    std::string display() const;
    // Variant name with its payload: SheetNotFound, InvalidCoordinate("$A$1"), ...
    std::string debug() const;
    // The error this one wraps, as text: the workbook layer's or the parser's; empty when none.
    std::optional<std::string> source_text() const;

    bool operator==(const Errorx&) const = default;

private:
    Variant m_value;
};

// The general error report: a chain of messages, outermost first. An Errorx
// made into a report keeps its display text as the message, and the report
// keeps the Errorx itself: report.cause<Errorx>().
using core_utils::error::Report;
using core_utils::error::Result;

}  // namespace talvorlib::defs::error
