#pragma once
// The error report every layer returns: a chain of messages, outermost first,
// and, when it was made from a typed error, that error, which callers can ask
// for by type. Widget libraries and the app share it, so it lives below both.
//
//   Result<Book> open(const path& file) {
//       auto read = read_book(file);
//       if (!read) return std::unexpected(Report(read.error()).context("read shop1.xlsx failed"));
//       ...
//   }
//   report.chain();                       // "read shop1.xlsx failed: not a zip archive"
//   report.cause<BookError>();            // the typed error it was made from, or nullptr

#include <any>
#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core_utils::error {

// The text between double quotation marks, with quotation marks, backslashes
// and control characters escaped: the debug form of a text.
std::string debug_quote(std::string_view text);

// A typed error a report keeps: it has a fixed display text, which becomes the
// message, and may wrap another error whose text ends the chain.
template <class E>
concept DescribedError = requires(const E& error) {
    { error.display() } -> std::convertible_to<std::string>;
    { error.source_text() } -> std::convertible_to<std::optional<std::string>>;
} && std::copy_constructible<E>;

// An error that is one text, such as a file layer's "<path>: <message>".
template <class E>
concept TextError = !DescribedError<E> && requires(const E& error) {
    { error.text() } -> std::same_as<std::string>;
};

class Report {
public:
    explicit Report(std::string message) { m_messages.push_back(std::move(message)); }
    // Keeps the error: its display text is the message, its source's text ends the chain.
    template <DescribedError E>
    Report(const E& error) : m_cause(error), m_source_text(error.source_text()) {
        m_messages.push_back(error.display());
    }
    template <TextError E>
    Report(const E& error) {
        m_messages.push_back(error.text());
    }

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
    // "outer: inner: innermost", then the text of the error the kept one wraps.
    std::string chain() const;
    // The typed error this report was made from, if it was made from an E.
    template <class E>
    const E* cause() const {
        return std::any_cast<E>(&m_cause);
    }

private:
    std::vector<std::string> m_messages;
    std::any m_cause;
    std::optional<std::string> m_source_text;
};

template <class T>
using Result = std::expected<T, Report>;

}  // namespace core_utils::error
