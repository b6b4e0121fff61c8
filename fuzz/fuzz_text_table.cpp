// Target 3: any bytes as a text table. The first byte picks the settings
// (encoding, delimiter, header rows: each given or detected); the rest is the
// file. Every field handed out must be UTF-8 within the limits, typed fields
// must keep their text, and the workbook made must write and read back; its
// rows streamed into the writer must fail alike or write the same bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <unistd.h>

#include <xlsx/row_source.hpp>
#include <xlsx/text_table.hpp>
#include <xlsx/workbook.hpp>

#include "round_trip.hpp"

namespace {

// Prints what broke and aborts, so the fuzzer records the input as a crash.
[[noreturn]] void violation(const std::string& what) {
    std::fprintf(stderr, "\n*** text table violated: %s\n", what.c_str());
    std::abort();
}

// Judges each sequence by its lead byte alone and then requires every following byte of that
// sequence to be a continuation byte (10xxxxxx). For example "中" is E4 B8 AD: E4 >> 4 is 14, so
// three bytes.
bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three, 11110xxx four; any other lead (a
        // stray continuation byte or F8 and above) gives 0.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A sequence cut off by the end of the text also fails.
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
        i += length;
    }
    return true;
}

// Reads the selector as three mixed-radix digits (5, 6 and 4 values), where 0 leaves the option
// unset and n sets value n - 1. For example, 37 gives encoding 1 (37 % 5 = 2), delimiter 0 (7 % 6
// = 1) and header rows 0 (1 % 4 = 1).
xlsx::TextTableOptions options_from(std::uint8_t selector) {
    xlsx::TextTableOptions options;
    if (const unsigned pick = selector % 5; pick > 0) options.encoding = static_cast<xlsx::TextEncoding>(pick - 1);
    if (const unsigned pick = (selector / 5) % 6; pick > 0) options.delimiter = static_cast<xlsx::TextDelimiter>(pick - 1);
    if (const unsigned pick = (selector / 30) % 4; pick > 0) options.header_rows = pick - 1;
    return options;
}

void check_field(std::string_view field, xlsx::TextDelimiter delimiter) {
    if (!valid_utf8(field)) violation("a field that is not UTF-8");
    std::size_t units = 0;
    // Counts as UTF-16 would: each lead byte adds one unit and a four-byte lead (F0 and above) one
    // more. For example, "a中😀" counts 1 + 1 + 2 = 4.
    for (unsigned char c : field) units += ((c & 0xc0) != 0x80) + (c >= 0xf0);
    if (units > xlsx::max_text_field_units) violation("a field over the length limit");
    const xlsx::TypedField typed = xlsx::type_text_field(field, delimiter);
    switch (typed.kind) {
        case xlsx::TextFieldKind::Empty:
            if (!field.empty()) violation("a field with text typed as empty");
            break;
        case xlsx::TextFieldKind::Text:
            if (typed.value != xlsx::CellValue(std::string(field))) violation("a text field changed its text");
            break;
        // Every other kind must carry a finite double.
        default: {
            const double* number = std::get_if<double>(&typed.value);
            if (number == nullptr || !std::isfinite(*number)) violation("a number or date that is no finite number");
        }
    }
}

// The start of a file cut after its last whole line, as a preview reads a big
// file: within the bytes, after a line feed, and never inside a UTF-16 unit.
void check_whole_lines(std::string_view bytes) {
    const std::size_t length = xlsx::whole_lines_length(bytes);
    if (length > bytes.size()) violation("whole lines beyond the bytes");
    // No whole line means nothing more to check; it also keeps bytes[length - 1] from reading
    // before the start.
    if (length == 0) return;
    const bool utf16 = bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                                             (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
    if (utf16 && length % 2 != 0) violation("whole UTF-16 lines of an odd length");
    // UTF-16 lengths here are even and nonzero, so at least 2. A little-endian line feed is
    // "\n\0", whose '\n' is the second-to-last byte; a big-endian one ends in '\n' itself.
    if (bytes[length - 1] != '\n' && !(utf16 && bytes[length - 2] == '\n')) violation("whole lines not ending in a line feed");
}

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The same bytes with their rows streamed into the writer (TextTableRows), as
// text-to-table writes them: the read's failure, or the very file the cells give.
void check_streamed(const std::string& bytes, const xlsx::TextTableOptions& options,
                    const std::expected<std::size_t, xlsx::Error>& read, const xlsx::Workbook& cells_book) {
    // One directory per process, named by pid so parallel fuzz workers do not overwrite each
    // other's files. It is created once and reused.
    static const std::filesystem::path dir = [] {
        auto made = std::filesystem::temp_directory_path() / ("talvor-fuzz-text-" + std::to_string(getpid()));
        std::filesystem::create_directories(made);
        return made;
    }();
    xlsx::Workbook book = xlsx::Workbook::create();
    // The factory parses the same bytes with the same options again; it captures by reference, and
    // both live for this call.
    xlsx::TextTableRows rows([&] { return xlsx::TextTableFile::from_bytes(bytes, "fuzz.csv", options); },
                             xlsx::TextFieldStyles::intern(book));
    xlsx::RowSource* sources[] = {&rows};
    auto streamed = xlsx::write_with_row_sources(book, dir / "streamed.xlsx", sources);
    // When the direct read failed, streaming must fail with exactly the same error text.
    if (!read) {
        if (streamed) violation("rows streamed where reading them failed: " + read.error().text());
        if (streamed.error().text() != read.error().text()) {
            violation("streaming failed otherwise than reading: " + streamed.error().text() + " / " + read.error().text());
        }
        return;
    }
    if (!streamed) violation("streaming failed where reading did not: " + streamed.error().text());
    if (auto written = cells_book.write(dir / "cells.xlsx"); !written) violation("the cells' workbook: " + written.error().text());
    // Byte equality needs both writes to be deterministic for the same cells.
    if (file_bytes(dir / "streamed.xlsx") != file_bytes(dir / "cells.xlsx")) {
        violation("streamed rows wrote other bytes than their cells");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const xlsx::TextTableOptions options = options_from(data[0]);
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Runs on every input, including those that fail to parse below.
    check_whole_lines(bytes);
    auto file = xlsx::TextTableFile::from_bytes(bytes, "fuzz.csv", options);
    if (!file) {
        // A parse failure must name the file and begin with its line.
        if (file.error().path != "fuzz.csv" || !file.error().message.starts_with("line ")) {
            violation("a failure without the file, line and offset: " + file.error().text());
        }
        return 0;
    }
    const xlsx::TextTableSettings settings = file->settings();
    xlsx::Workbook book = xlsx::Workbook::create();
    const auto styles = xlsx::TextFieldStyles::intern(book);
    // Row indices start at 0 but sheet rows at 1, hence the + 1. Rows below the header count are
    // put as header rows. Returning an error ends the read, and rows then holds it.
    auto rows = file->read_rows([&](std::size_t row_index, std::span<const std::string_view> fields)
                                    -> std::expected<void, std::string> {
        if (fields.size() > xlsx::max_text_fields_per_line) violation("a row over the field limit");
        for (std::string_view field : fields) check_field(field, settings.delimiter);
        auto put = xlsx::put_text_row(*book.sheet(0), static_cast<std::uint32_t>(row_index + 1), 1, fields,
                                      row_index < settings.header_rows, settings.delimiter, styles);
        if (!put) return std::unexpected(put.error().message);
        return {};
    });
    // Runs before the read's result is judged, so streaming is compared for failed reads as well
    // as successful ones.
    check_streamed(bytes, options, rows, book);
    if (!rows) {
        if (!rows.error().message.starts_with("line ")) violation("a failure without its line: " + rows.error().text());
        return 0;
    }
    // Only a successfully read table reaches the workbook's own round-trip check.
    talvor_fuzz::check_built_workbook(book, "a text table's workbook");
    return 0;
}
