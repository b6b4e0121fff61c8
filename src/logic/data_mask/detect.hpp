#pragma once
// Which columns of a sheet look like personal data, for --auto and the
// window's suggestions: by what the cells below the header hold, else by what
// the header says.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <xlsx/worksheet.hpp>

#include "logic/data_mask/mask.hpp"

namespace talvorlib::logic::data_mask {

// An 18-character mainland ID number whose last character is its check digit.
bool is_id_card_number(std::string_view text);
// 1, then 3-9, then nine more digits.
bool is_mobile_number(std::string_view text);
// 16 to 19 digits passing the Luhn check.
bool is_bank_card_number(std::string_view text);
bool is_email_address(std::string_view text);

// The kind a header names (姓名, 身份证号, 联系电话, 银行卡号, 邮箱, 住址, ...).
std::optional<Mask> kind_for_header(std::string_view header);
// The kind at least 80% of the non-empty values match; none for no values.
std::optional<Mask> kind_for_values(const std::vector<std::string>& values);

struct ColumnSuggestion {
    std::uint32_t column = 0;  // one-based
    Mask mask;
    bool operator==(const ColumnSuggestion&) const = default;
};

// Every column of the sheet a mask is suggested for, left to right. The
// header is the text of the column's cells in the first `header_rows` rows.
std::vector<ColumnSuggestion> suggest_columns(const xlsx::Worksheet& sheet, std::uint32_t header_rows);

// A column's header: the texts of its cells in the header rows, joined by " ".
std::string column_header(const xlsx::Worksheet& sheet, std::uint32_t column, std::uint32_t header_rows);

}  // namespace talvorlib::logic::data_mask
