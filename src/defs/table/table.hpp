#pragma once
// How a sheet is named (SheetID) and the rows of text cells the preview reads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "defs/table/coordinate.hpp"

namespace talvorlib::defs::table::table {

// A sheet by its position in the workbook's sheet list, 0 = first sheet.
struct SheetIndex {
    std::uint64_t value = 0;
    bool operator==(const SheetIndex&) const = default;
};

// A sheet by its name, matched byte for byte (letter case counts).
struct SheetName {
    std::string value;
    bool operator==(const SheetName&) const = default;
};

struct SheetID {
    std::variant<SheetIndex, SheetName> value;

    // The first sheet.
    SheetID() = default;
    SheetID(SheetIndex index) : value(index) {}
    SheetID(SheetName name) : value(std::move(name)) {}
    // Text, owned or borrowed, names a sheet.
    SheetID(std::string name) : value(SheetName{std::move(name)}) {}
    SheetID(std::string_view name) : value(SheetName{std::string(name)}) {}
    SheetID(const char* name) : value(SheetName{std::string(name)}) {}
    // A bare number is neither: say SheetID::index(n) or SheetID::name("n").
    SheetID(int) = delete;
    SheetID(std::nullptr_t) = delete;

    static SheetID index(std::uint64_t position) { return SheetID(SheetIndex{position}); }
    static SheetID name(std::string sheet_name) { return SheetID(SheetName{std::move(sheet_name)}); }

    bool is_index() const { return std::holds_alternative<SheetIndex>(value); }
    bool is_name() const { return std::holds_alternative<SheetName>(value); }
    // The position, when the sheet is named by position.
    std::optional<std::uint64_t> as_index() const;
    // The name, when the sheet is named by name.
    const std::string* as_name() const;

    // The position in decimal, or the name unchanged.
    std::string display() const;
    // SheetIndex(0), SheetName("Sheet1")
    std::string debug() const;

    bool operator==(const SheetID&) const = default;
};

// A one-based row number.
using RowIndex = std::uint64_t;

// A cell's value already rendered as text.
using CellValue = std::string;

struct Cell {
    coordinate::Coordinate coordinate;
    CellValue value;

    // "B3=42"
    std::string display() const;

    bool operator==(const Cell&) const = default;
};

struct Row {
    std::vector<Cell> cells;
    RowIndex index = 0;

    // Appends the cell and hands the row back, so rows are built in one chain:
    // Row{{}, 1}.add(a1).add(b1).
    Row& add(Cell cell) & {
        cells.push_back(std::move(cell));
        return *this;
    }
    Row&& add(Cell cell) && {
        cells.push_back(std::move(cell));
        return std::move(*this);
    }

    // "3: A3=x | B3=y"; a row without cells is "3: ".
    std::string display() const;

    bool operator==(const Row&) const = default;
};

}  // namespace talvorlib::defs::table::table

template <>
struct fmt::formatter<talvorlib::defs::table::table::SheetID> : fmt::formatter<std::string_view> {
    auto format(const talvorlib::defs::table::table::SheetID& value, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(value.display(), ctx);
    }
};

template <>
struct fmt::formatter<talvorlib::defs::table::table::Cell> : fmt::formatter<std::string_view> {
    auto format(const talvorlib::defs::table::table::Cell& value, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(value.display(), ctx);
    }
};

template <>
struct fmt::formatter<talvorlib::defs::table::table::Row> : fmt::formatter<std::string_view> {
    auto format(const talvorlib::defs::table::table::Row& value, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(value.display(), ctx);
    }
};
