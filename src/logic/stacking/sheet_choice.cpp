/*
 * Turns the sheet-selection text into a SheetChoice and back, and resolves a choice against a
 * workbook into sheet indices. text writes the form that parse reads. chosen_sheets walks the
 * workbook in index order and reports requested names the workbook lacks through the warning
 * callback.
 */
#include "logic/stacking/sheet_choice.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace talvorlib::logic::stacking {

std::optional<SheetChoice> SheetChoice::parse(std::string_view text) {
    // The keywords match exactly and by case, so any other text, including "All", is read as a
    // list of names.
    if (text == "all") return SheetChoice{};
    if (text == "first") return SheetChoice{.kind = Kind::First, .names = {}};
    SheetChoice choice{.kind = Kind::Named, .names = {}};
    // The text is split on every comma, and names are not trimmed. An empty text, "a,,b", or a
    // leading or trailing comma each yields an empty piece, which fails the whole parse. For
    // example, "Q1,Q2" gives the names Q1 and then Q2.
    while (true) {
        const std::size_t comma = text.find(',');
        std::string_view name = text.substr(0, comma);
        if (name.empty()) return std::nullopt;
        choice.names.emplace_back(name);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return choice;
}

std::string SheetChoice::text() const {
    switch (kind) {
        case Kind::All: return "all";
        case Kind::First: return "first";
        case Kind::Named: return fmt::format("{}", fmt::join(names, ","));
    }
    // Reached only for a kind value outside the enumerators.
    return "all";
}

std::vector<std::size_t> chosen_sheets(const xlsx::Workbook& book, const SheetChoice& choice, std::string_view file,
                                       const Warn& warn) {
    std::vector<std::size_t> taken;
    switch (choice.kind) {
        case SheetChoice::Kind::All:
            for (std::size_t i = 0; i < book.sheet_count(); ++i) taken.push_back(i);
            break;
        case SheetChoice::Kind::First:
            // An empty workbook gives an empty list rather than index 0.
            if (book.sheet_count() > 0) taken.push_back(0);
            break;
        case SheetChoice::Kind::Named:
            // The loop walks the workbook rather than the names, so indices come out in workbook
            // order and a name given twice yields its sheet once.
            for (std::size_t i = 0; i < book.sheet_count(); ++i) {
                const std::string& name = book.sheet(i)->name();
                if (std::find(choice.names.begin(), choice.names.end(), name) != choice.names.end()) taken.push_back(i);
            }
            // This second pass only warns and does not change the result. No warning is made when
            // warn is empty.
            for (const std::string& name : choice.names) {
                if (!book.find_sheet(name) && warn) warn(fmt::format("{} has no sheet named \"{}\"", file, name));
            }
            break;
    }
    return taken;
}

}  // namespace talvorlib::logic::stacking
