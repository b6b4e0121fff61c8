#pragma once
// Errors of the table model and workbook access (Errorx, with fixed English
// texts) and the general error report every other layer returns (Report).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// The text between double quotation marks, with quotation marks, backslashes
// and control characters escaped: the debug form of a text.
std::string debug_quote(std::string_view text);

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
// wrapped into a report keeps its display text as the message.
class Report {
public:
    explicit Report(std::string message) { m_messages.push_back(std::move(message)); }
    Report(const Errorx& error) : m_errorx(error) { m_messages.push_back(error.display()); }
    Report(const xlsx::Error& error) { m_messages.push_back(error.text()); }

    // Adds an outer message, as in "read shop1.xlsx failed" around "not a zip archive".
    Report& context(std::string outer) {
        m_messages.insert(m_messages.begin(), std::move(outer));
        return *this;
    }
    Report with_context(std::string outer) const& {
        Report copy = *this;
        copy.context(std::move(outer));
        return copy;
    }

    // The outermost message.
    const std::string& message() const { return m_messages.front(); }
    // Every message, outermost first.
    const std::vector<std::string>& messages() const { return m_messages; }
    // "outer: inner: innermost".
    std::string chain() const;
    // The table-model error this report wraps, if it wraps one.
    const std::optional<Errorx>& errorx() const { return m_errorx; }

private:
    std::vector<std::string> m_messages;
    std::optional<Errorx> m_errorx;
};

template <class T>
using Result = std::expected<T, Report>;

}  // namespace talvorlib::defs::error
