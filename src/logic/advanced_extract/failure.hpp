#pragma once
// Why a join failed, as a value a page reads (report.cause<JoinFailure>())
// to tell the user in its own words, instead of matching the engine's text.
// Made into a report, its message is the engine's English text and its
// detail ends the chain, as before.

#include <optional>
#include <string>

namespace talvorlib::logic::advanced_extract {

struct JoinFailure {
    enum class Kind {
        // Some sheets have a key column and others not.
        MissingKeyColumn,
    };
    Kind kind = Kind::MissingKeyColumn;
    // The book concerned ("B").
    std::string file_slug;
    // The engine's text, and what lies beneath it (which sheet, and why).
    std::string message;
    std::string detail;

    std::string display() const { return message; }
    std::optional<std::string> source_text() const {
        if (detail.empty()) return std::nullopt;
        return detail;
    }
    bool operator==(const JoinFailure&) const = default;
};

}  // namespace talvorlib::logic::advanced_extract
