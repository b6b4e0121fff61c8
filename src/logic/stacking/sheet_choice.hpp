#pragma once
// Which sheets of each source the stacking engines take: all of them, the
// first of each file, or the ones named.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <xlsx/workbook.hpp>

namespace talvorlib::logic::stacking {

// A line for the user about something the run went past without failing.
using Warn = std::function<void(std::string)>;

struct SheetChoice {
    enum class Kind { All, First, Named };
    Kind kind = Kind::All;
    std::vector<std::string> names;  // for Named, matched exactly

    // "all", "first" or "NAME[,NAME...]"; nothing for an empty text or an empty name.
    static std::optional<SheetChoice> parse(std::string_view text);
    // The form parse reads back.
    std::string text() const;

    bool operator==(const SheetChoice&) const = default;
};

// The indices of the sheets of `book` to take, in workbook order; hidden sheets
// count as any other. A named sheet the book lacks is told to `warn` with
// `file` (the file's name as shown to the user).
std::vector<std::size_t> chosen_sheets(const xlsx::Workbook& book, const SheetChoice& choice, std::string_view file,
                                       const Warn& warn);

}  // namespace talvorlib::logic::stacking
