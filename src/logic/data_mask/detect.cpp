/*
 * Guesses which kind of personal data a column holds. suggest_columns feeds each cell below the
 * header rows into one ValueTally per column, which runs the ID, mobile, bank-card and e-mail
 * checks on it. A column where one kind matches at least 80% of its values gets that kind.
 * Otherwise, when there are header rows, the keywords found in the header decide. Names and
 * addresses have no value check, so they come only from headers.
 */
#include "logic/data_mask/detect.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <variant>
#include <string>

#include <xlsx/value.hpp>

namespace talvorlib::logic::data_mask {

namespace {

// An empty text is not all digits, so each checker that uses this rejects it.
bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct HeaderWords {
    MaskKind kind;
    std::vector<std::string_view> words;
};

// Tried in this order, so that "邮箱地址" is an e-mail and "联系人电话" a phone.
const std::vector<HeaderWords>& header_words() {
    static const std::vector<HeaderWords> table{
        {MaskKind::IdCard, {"身份证", "证件号"}},
        {MaskKind::Email, {"邮箱", "电子邮件"}},
        {MaskKind::Phone, {"手机", "电话", "联系方式"}},
        {MaskKind::BankCard, {"银行卡", "卡号", "账号"}},
        {MaskKind::Address, {"地址", "住址"}},
        {MaskKind::Name, {"姓名", "名字", "联系人", "客户名称"}},
    };
    return table;
}

// Only spaces and tabs are trimmed.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// How many of a column's non-empty values match each kind the values can tell,
// counted as they come, so a column of a million values is never held.
class ValueTally {
public:
    void add(std::string_view value) {
        ++m_values;
        for (std::size_t i = 0; i < std::size(tests); ++i)
            if (tests[i].matches(value)) ++m_matching[i];
    }
    // Tests are tried in table order and the first to reach 80% wins: for 10 values, 8 matches
    // give 40 >= 40 and pass, while 7 give 35 < 40 and fail.
    std::optional<Mask> kind() const {
        if (m_values == 0) return std::nullopt;
        for (std::size_t i = 0; i < std::size(tests); ++i)
            if (m_matching[i] * 5 >= m_values * 4) return Mask{tests[i].kind, 0, 0, {}};
        return std::nullopt;
    }

private:
    struct Test {
        MaskKind kind;
        bool (*matches)(std::string_view);
    };
    // An ID number of digits only can pass the Luhn check too: ID numbers are asked first.
    static constexpr Test tests[] = {
        {MaskKind::IdCard, is_id_card_number},
        {MaskKind::Phone, is_mobile_number},
        {MaskKind::BankCard, is_bank_card_number},
        {MaskKind::Email, is_email_address},
    };
    std::size_t m_values = 0;
    std::size_t m_matching[std::size(tests)] = {};
};

}  // namespace

bool is_id_card_number(std::string_view text) {
    // The first 17 characters must be digits; the 18th may also be 'X' or 'x'.
    if (text.size() != 18 || !all_digits(text.substr(0, 17))) return false;
    static constexpr int weights[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    static constexpr char checks[] = "10X98765432";
    int sum = 0;
    // The weighted sum of the 17 digits, taken modulo 11, selects the check character the last one
    // must equal.
    for (std::size_t i = 0; i < 17; ++i) sum += (text[i] - '0') * weights[i];
    // A lower-case 'x' is accepted as 'X'.
    const char last = text[17] == 'x' ? 'X' : text[17];
    return last == checks[sum % 11];
}

bool is_mobile_number(std::string_view text) {
    return text.size() == 11 && all_digits(text) && text[0] == '1' && text[1] >= '3' && text[1] <= '9';
}

bool is_bank_card_number(std::string_view text) {
    if (text.size() < 16 || text.size() > 19 || !all_digits(text)) return false;
    int sum = 0;
    bool twice = false;
    // Luhn check: every second digit from the right is doubled, and 9 is taken off a result above
    // 9 (7 becomes 14, then 5). "0000000000000018" gives 8 + 2 = 10 and passes.
    for (auto it = text.rbegin(); it != text.rend(); ++it, twice = !twice) {
        int digit = *it - '0';
        if (twice) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
        sum += digit;
    }
    return sum % 10 == 0;
}

bool is_email_address(std::string_view text) {
    const std::size_t at = text.find('@');
    // Exactly one '@', and not as the first character.
    if (at == std::string_view::npos || at == 0 || text.find('@', at + 1) != std::string_view::npos) return false;
    const std::string_view domain = text.substr(at + 1);
    const std::size_t dot = domain.find('.');
    if (dot == std::string_view::npos || dot == 0 || domain.back() == '.') return false;
    return std::none_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
}

std::optional<Mask> kind_for_header(std::string_view header) {
    for (const auto& entry : header_words())
        for (std::string_view word : entry.words)
            if (header.find(word) != std::string_view::npos) return Mask{entry.kind, 0, 0, {}};
    return std::nullopt;
}

std::optional<Mask> kind_for_values(const std::vector<std::string>& values) {
    ValueTally tally;
    // Values are added as given, without trimming.
    for (const std::string& value : values) tally.add(value);
    return tally.kind();
}

std::string column_header(const xlsx::Worksheet& sheet, std::uint32_t column, std::uint32_t header_rows) {
    std::string header;
    for (std::uint32_t row = 1; row <= header_rows; ++row) {
        const xlsx::Cell* cell = sheet.find_cell(column, row);
        if (!cell) continue;
        // Held in its own string so that the trimmed view below points into storage that lives
        // through this iteration.
        const std::string whole = cell->text();
        const std::string_view text = trimmed(whole);
        if (text.empty()) continue;
        if (!header.empty()) header += ' ';
        header += text;
    }
    return header;
}

std::vector<ColumnSuggestion> suggest_columns(const xlsx::Worksheet& sheet, std::uint32_t header_rows) {
    const std::uint32_t last_column = sheet.highest_col();
    // Indexed by the one-based column number, so entry 0 is never used.
    std::vector<ValueTally> tallies(last_column + 1);
    std::string rendered;
    for (const xlsx::Row& row : sheet.rows()) {
        if (row.number <= header_rows) continue;
        for (const xlsx::Cell& cell : row.cells) {
            const bool is_text = cell.kind() == xlsx::ValueKind::Text;
            // Non-text values are rendered into one reused buffer rather than a new string per
            // cell.
            if (!is_text) rendered = cell.text();
            const std::string_view value = trimmed(is_text ? cell.text_value() : std::string_view(rendered));
            if (!value.empty()) tallies[cell.col].add(value);
        }
    }
    std::vector<ColumnSuggestion> out;
    for (std::uint32_t column = 1; column <= last_column; ++column) {
        std::optional<Mask> mask = tallies[column].kind();
        // A column's values take precedence; its header is consulted only when they name no kind
        // and header rows exist.
        if (!mask && header_rows > 0) mask = kind_for_header(column_header(sheet, column, header_rows));
        if (mask) out.push_back(ColumnSuggestion{column, *mask});
    }
    return out;
}

}  // namespace talvorlib::logic::data_mask
