#pragma once
// A small column type for the table tests: column `index` of a row of texts,
// named by its letter, ordered by bytes.

#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <selectable_table/table.hpp>

namespace selectable_table::testing {

using Texts = std::vector<std::string>;

struct Letter {
    std::string name;
    std::size_t index = 0;

    std::string column_text(const Texts& row) const { return index < row.size() ? row[index] : std::string(); }
    std::string index_text() const { return std::to_string(index); }
    std::weak_ordering order_by(const Texts& a, const Texts& b) const {
        if (index >= a.size() || index >= b.size()) {
            return std::weak_ordering::equivalent;
        }
        return a[index].compare(b[index]) <=> 0;
    }
    bool operator==(const Letter&) const = default;
};

struct NoConfig {};

}  // namespace selectable_table::testing

template <>
struct std::hash<selectable_table::testing::Letter> {
    std::size_t operator()(const selectable_table::testing::Letter& letter) const noexcept {
        return std::hash<std::size_t>{}(letter.index);
    }
};

namespace selectable_table::testing {

using Table = SelectableTable<Texts, Letter, NoConfig>;

inline Letter letter(char name) { return Letter{std::string(1, name), static_cast<std::size_t>(name - 'A')}; }

// Columns A.. and rows whose cells read like their sheet address (B3 holds "B3").
inline Table grid(std::size_t column_count, std::size_t row_count) {
    Table table;
    std::vector<Letter> columns;
    for (std::size_t c = 0; c < column_count; ++c) {
        columns.push_back(letter(static_cast<char>('A' + c)));
    }
    table.set_columns(columns);
    for (std::size_t r = 0; r < row_count; ++r) {
        Texts cells;
        for (std::size_t c = 0; c < column_count; ++c) {
            std::string cell(1, static_cast<char>('A' + c));
            cell += std::to_string(r + 1);
            cells.push_back(cell);
        }
        table.add_row(cells);
    }
    return table;
}

}  // namespace selectable_table::testing
