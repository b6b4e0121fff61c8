/*
 * Reads a workbook through an openpyxl dump script and parses its line-based output into book,
 * sheet and cell values that the tests can query. Each dump line is a record of tab-separated
 * fields, escaped with escape_field. Book and sheet records open the book and each sheet, and
 * every later record belongs to the sheet opened most recently. A style or formula record must
 * directly follow the cell record it names, because it is attached to the last cell pushed.
 */
#include "support/openpyxl_view.hpp"

#include "support/files.hpp"

#include <charconv>

#include "support/process.hpp"

namespace test_support {

namespace {

// Splits on every tab and keeps empty fields, so "a\t\tb" gives three fields and a line with no
// tab gives one. The result is never empty, which lets the caller read fields[0] without a check.
std::vector<std::string> split_fields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        auto tab = line.find('\t', start);
        fields.push_back(unescape_field(line.substr(start, tab == std::string_view::npos ? tab : tab - start)));
        if (tab == std::string_view::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// Accepts only a whole run of decimal digits that fits in 32 bits; an empty text, a sign, trailing
// text or overflow gives nullopt.
std::optional<std::uint32_t> parse_number(std::string_view text) {
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// An empty field is a valid absent size and is returned as an empty optional; any other text must
// parse in full as a double, or it is an error.
std::expected<std::optional<double>, std::string> parse_size(std::string_view text) {
    if (text.empty()) {
        return std::optional<double>();
    }
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::unexpected("bad size \"" + std::string(text) + "\"");
    }
    return std::optional<double>(value);
}

}  // namespace

std::string escape_field(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\': result += "\\\\"; break;
            case '\t': result += "\\t"; break;
            case '\n': result += "\\n"; break;
            case '\r': result += "\\r"; break;
            default: result += c;
        }
    }
    return result;
}

std::string unescape_field(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that is the last character is kept as it is. After any other backslash, t, n
        // and r become control characters, and any other character, including a second backslash,
        // stands for itself.
        if (text[i] != '\\' || i + 1 == text.size()) {
            result += text[i];
            continue;
        }
        char next = text[++i];
        switch (next) {
            case 't': result += '\t'; break;
            case 'n': result += '\n'; break;
            case 'r': result += '\r'; break;
            default: result += next;
        }
    }
    return result;
}

// Reads up to three uppercase letters as a bijective base-26 column, then a row with no leading
// zero. "AB12" gives column 1*26+2 = 28 and returns {12, 28}, row first. Lowercase letters, a
// missing part, "A0" or a fourth letter all give nullopt.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_a1(std::string_view address) {
    std::size_t i = 0;
    std::uint64_t col = 0;
    while (i < address.size() && address[i] >= 'A' && address[i] <= 'Z' && i < 3) {
        col = col * 26 + static_cast<std::uint64_t>(address[i] - 'A' + 1);
        ++i;
    }
    if (i == 0 || i == address.size() || address[i] == '0') {
        return std::nullopt;
    }
    auto row = parse_number(address.substr(i));
    if (!row || *row == 0) {
        return std::nullopt;
    }
    return std::pair{*row, static_cast<std::uint32_t>(col)};
}

const OpenpyxlCell* OpenpyxlSheet::cell(std::string_view address) const {
    for (const auto& c : cells) {
        if (c.address == address) {
            return &c;
        }
    }
    return nullptr;
}

std::optional<std::string> OpenpyxlSheet::text(std::string_view address) const {
    const auto* c = cell(address);
    return c ? std::optional(c->text) : std::nullopt;
}

// Returns the width of the first column range that covers col. The result is nullopt both when no
// range covers col and when that range had an empty width field.
std::optional<double> OpenpyxlSheet::column_width(std::uint32_t col) const {
    for (const auto& c : columns) {
        if (c.min <= col && col <= c.max) {
            return c.width;
        }
    }
    return std::nullopt;
}

std::optional<double> OpenpyxlSheet::row_height(std::uint32_t row) const {
    for (const auto& r : rows) {
        if (r.number == row) {
            return r.height;
        }
    }
    return std::nullopt;
}

// A column that no range covers counts as not hidden.
bool OpenpyxlSheet::column_hidden(std::uint32_t col) const {
    for (const auto& c : columns) {
        if (c.min <= col && col <= c.max) {
            return c.hidden;
        }
    }
    return false;
}

bool OpenpyxlSheet::row_hidden(std::uint32_t row) const {
    for (const auto& r : rows) {
        if (r.number == row) {
            return r.hidden;
        }
    }
    return false;
}

// The pointer points into the book's sheet vector, so it is valid only while that vector is not
// changed.
const OpenpyxlSheet* OpenpyxlBook::sheet(std::string_view name) const {
    for (const auto& s : sheets) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

std::vector<std::string> OpenpyxlBook::sheet_names() const {
    std::vector<std::string> names;
    for (const auto& s : sheets) {
        names.push_back(s.name);
    }
    return names;
}

std::expected<std::string, std::string> openpyxl_dump_text(const std::filesystem::path& workbook) {
    ProcessOptions options;
    options.timeout = std::chrono::seconds(120);
    // Runs the dump script on the build machine's name for the file, with a 120-second limit; the
    // script's stdout is the dump text.
    auto result = run_process({"/usr/bin/python3", TALVOR_SUPPORT_OPENPYXL_DUMP, outside_path(workbook)}, options);
    if (!result) {
        return std::unexpected(result.error());
    }
    if (!result->ok()) {
        return std::unexpected("openpyxl cannot read " + workbook.string() + ": " + result->describe());
    }
    return std::move(result->out);
}

std::expected<OpenpyxlBook, std::string> openpyxl_read(const std::filesystem::path& workbook) {
    auto text = openpyxl_dump_text(workbook);
    if (!text) {
        return std::unexpected(text.error());
    }
    auto book = parse_openpyxl_dump(*text);
    if (!book) {
        return std::unexpected(workbook.string() + ": " + book.error());
    }
    return book;
}

std::expected<OpenpyxlBook, std::string> parse_openpyxl_dump(std::string_view text) {
    OpenpyxlBook book;
    std::size_t line_number = 0;
    // The last line is parsed even without a trailing newline, and blank lines still advance
    // line_number, so errors give the dump's own line numbers.
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++line_number;
        if (line.empty()) {
            continue;
        }
        auto fields = split_fields(line);
        auto bad = [&](std::string_view why) {
            return std::unexpected("dump line " + std::to_string(line_number) + ": " + std::string(why));
        };
        const std::string& tag = fields[0];
        if (tag == "book") {
            // Only the third field is used, to choose the 1904 date system.
            if (fields.size() != 3) return bad("book needs 3 fields");
            book.date1904 = fields[2] == "1904";
            continue;
        }
        if (tag == "sheet") {
            if (fields.size() != 3) return bad("sheet needs 3 fields");
            OpenpyxlSheet sheet;
            sheet.name = fields[1];
            sheet.state = fields[2];
            book.sheets.push_back(std::move(sheet));
            continue;
        }
        // Every record below belongs to the most recent sheet, so a record that arrives before any
        // sheet is rejected.
        if (book.sheets.empty()) {
            return bad("record before any sheet");
        }
        OpenpyxlSheet& sheet = book.sheets.back();
        if (tag == "cell") {
            if (fields.size() != 4) return bad("cell needs 4 fields");
            auto position = parse_a1(fields[1]);
            if (!position) return bad("bad address");
            sheet.cells.push_back(OpenpyxlCell{.address = fields[1], .row = position->first, .col = position->second,
                                               .kind = fields[2], .text = fields[3], .formula = std::nullopt,
                                               .style = std::nullopt});
        } else if (tag == "style") {
            if (fields.size() != 8) return bad("style needs 8 fields");
            // Checks that the cell pushed last has the style's address, then stores the six fields
            // that follow the address.
            if (sheet.cells.empty() || sheet.cells.back().address != fields[1]) return bad("style without its cell");
            sheet.cells.back().style = OpenpyxlStyle{fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]};
        } else if (tag == "formula") {
            if (fields.size() != 3) return bad("formula needs 3 fields");
            if (sheet.cells.empty() || sheet.cells.back().address != fields[1]) return bad("formula without its cell");
            sheet.cells.back().formula = fields[2];
        } else if (tag == "merge") {
            if (fields.size() != 2) return bad("merge needs 2 fields");
            sheet.merges.push_back(fields[1]);
        } else if (tag == "col") {
            // The fields are the min column, the max column, the width (which may be empty) and a
            // hidden flag, where only "1" means hidden.
            if (fields.size() != 5) return bad("col needs 5 fields");
            auto min = parse_number(fields[1]);
            auto max = parse_number(fields[2]);
            auto width = parse_size(fields[3]);
            if (!min || !max || !width) return bad("bad col numbers");
            sheet.columns.push_back(OpenpyxlColumn{*min, *max, *width, fields[4] == "1"});
        } else if (tag == "row") {
            if (fields.size() != 4) return bad("row needs 4 fields");
            auto number = parse_number(fields[1]);
            auto height = parse_size(fields[2]);
            if (!number || !height) return bad("bad row numbers");
            sheet.rows.push_back(OpenpyxlRow{*number, *height, fields[3] == "1"});
        } else {
            return bad("unknown record \"" + tag + "\"");
        }
    }
    return book;
}

}  // namespace test_support
