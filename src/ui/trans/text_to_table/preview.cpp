/*
 * Builds the text-to-table preview. read_preview reads the first rows of a file through
 * xlsx::TextTableFile and turns each field into a PreviewCell with the text and kind it would be
 * written with. A file bigger than max_bytes is read from a prefix of whole lines. When that
 * prefix read finishes short of max_rows, its last row is dropped because it may have been
 * truncated. When the prefix fails or yields no rows, the whole file is read instead, so the cut
 * itself never causes a failure. current_preview keeps one TextPreview and reads again only when
 * the first source or the options change.
 */
#include "ui/trans/text_to_table/preview.hpp"

#include <algorithm>
#include <expected>
#include <fstream>
#include <span>
#include <string_view>
#include <system_error>

#include <xlsx/number_format.hpp>
#include <xlsx/style.hpp>
#include <xlsx/value.hpp>

namespace talvorlib::ui::trans::text_to_table {

namespace {

namespace fs = std::filesystem;
using xlsx::TextFieldKind;

// The first whole lines of a file bigger than `max_bytes`; nothing when the
// file is no bigger (or has no line break early enough), so it is read whole.
std::optional<std::string> start_of_big_file(const fs::path& file, std::size_t max_bytes) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    // When the size cannot be read, nothing is returned and the whole-file open reports the real
    // error.
    if (error || size <= max_bytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string bytes(max_bytes, '\0');
    // A short read also falls back to reading the whole file.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
    // For example, with max_bytes at 4 MiB a 10 MiB file yields its first 4 MiB, trimmed to
    // whole_lines_length. A result of 0 means no usable line end, so the whole file is read.
    const std::size_t end = xlsx::whole_lines_length(bytes);
    if (end == 0) return std::nullopt;
    bytes.resize(end);
    return bytes;
}

class CellShower {
public:
    // Date, date-time and percent values go through the number formats below. Every other kind
    // shows the value's plain text.
    std::string shown(const xlsx::CellValue& value, TextFieldKind kind) const {
        switch (kind) {
            case TextFieldKind::Date: return m_date.shown_text(value);
            case TextFieldKind::DateTime: return m_date_time.shown_text(value);
            case TextFieldKind::Percent: return m_percent.shown_text(value);
            case TextFieldKind::Empty:
            case TextFieldKind::Text:
            case TextFieldKind::Number: break;
        }
        return xlsx::render_value_text(value);
    }

private:
    // The formats the writer gives these cells (xlsx::TextFieldStyles).
    xlsx::CellFormatter m_date{xlsx::NumberFormat{xlsx::custom_number_format, "yyyy-mm-dd"}};
    xlsx::CellFormatter m_date_time{xlsx::NumberFormat{xlsx::custom_number_format + 1, "yyyy-mm-dd hh:mm:ss"}};
    xlsx::CellFormatter m_percent{xlsx::NumberFormat{10, "0.00%"}};
};

// The reader is asked for max_rows + 1 rows. The extra row is not stored and only sets cut, so a
// file of exactly max_rows rows is not marked cut. With max_rows 200, indexes 0 to 199 become rows
// and index 200 sets cut.
std::expected<void, xlsx::Error> read_rows(xlsx::TextTableFile& file, std::size_t max_rows, TextPreview& preview) {
    preview.settings = file.settings();
    const CellShower shower;
    auto read = file.read_rows(
        [&](std::size_t row_index, std::span<const std::string_view> fields) -> std::expected<void, std::string> {
            if (row_index == max_rows) {
                preview.cut = true;
                return {};
            }
            // Header rows keep the raw field text, marked Empty when blank. Only rows after them
            // are typed, with the delimiter that was settled on.
            const bool header = row_index < preview.settings.header_rows;
            std::vector<PreviewCell>& row = preview.rows.emplace_back();
            for (std::string_view field : fields) {
                if (header) {
                    row.push_back({std::string(field), field.empty() ? TextFieldKind::Empty : TextFieldKind::Text});
                    continue;
                }
                const xlsx::TypedField typed = xlsx::type_text_field(field, preview.settings.delimiter);
                row.push_back({shower.shown(typed.value, typed.kind), typed.kind});
            }
            // Rows may differ in length; columns tracks the widest one.
            preview.columns = std::max(preview.columns, row.size());
            return {};
        },
        max_rows + 1);
    if (!read) return std::unexpected(read.error());
    return {};
}

std::expected<void, xlsx::Error> read_into(TextPreview& preview, std::optional<std::string> start,
                                           std::size_t max_rows) {
    // A prefix is parsed from memory; otherwise the file is opened by path.
    auto file = start ? xlsx::TextTableFile::from_bytes(std::move(*start), preview.file, preview.options)
                      : xlsx::TextTableFile::open(preview.file, preview.options);
    if (!file) return std::unexpected(file.error());
    return read_rows(*file, max_rows, preview);
}

}  // namespace

TextPreview read_preview(const fs::path& file, const xlsx::TextTableOptions& options, std::size_t max_rows,
                         std::size_t max_bytes) {
    TextPreview preview;
    preview.file = file;
    preview.options = options;
    std::optional<std::string> start = start_of_big_file(file, max_bytes);
    const bool partial = start.has_value();
    auto read = read_into(preview, std::move(start), max_rows);
    // A prefix read that ended before max_rows may have cut its last row. That row is dropped, cut
    // is set, and the widest row is measured again without it.
    if (partial && read && !preview.cut) {
        // The cut may have ended the last row inside a quoted field, which
        // the reader takes up to the end of what it was given.
        preview.rows.pop_back();
        preview.cut = true;
        preview.columns = 0;
        for (const auto& row : preview.rows) preview.columns = std::max(preview.columns, row.size());
    }
    // The preview is reset to just the file and options before the whole file is read, so nothing
    // from the prefix read remains.
    if (partial && (!read || preview.rows.empty())) {
        // Only the whole file can say whether a failure at the cut is real.
        preview = TextPreview{};
        preview.file = file;
        preview.options = options;
        read = read_into(preview, std::nullopt, max_rows);
    }
    // A failed read leaves no rows or columns, only the reader's error text, which is what
    // failed() tests.
    if (!read) {
        preview.rows.clear();
        preview.columns = 0;
        preview.cut = false;
        preview.failure = read.error().text();
    }
    return preview;
}

const TextPreview* current_preview(std::optional<TextPreview>& preview, const logic::config::TextToTable& input) {
    if (input.sources.empty()) return nullptr;
    // A cached preview of another file or other options is replaced. The returned pointer refers
    // into `preview` and follows its next reread.
    if (!preview || !preview->shows(input.sources.front(), input.options)) {
        preview = read_preview(input.sources.front(), input.options);
    }
    return &*preview;
}

}  // namespace talvorlib::ui::trans::text_to_table
