// Workbook::read: which reader a file goes to, by its content rather than its
// name (.xls saved as .xlsx and the reverse are common).
#include <xlsx/detail/formats.hpp>

#include <algorithm>
#include <fstream>

#include <xlsx/detail/biff.hpp>
#include <xlsx/detail/cfb.hpp>
#include <xlsx/detail/path_text.hpp>
#include <xlsx/text_table.hpp>

namespace xlsx {

namespace detail {

namespace {

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Web systems hand out text exports under the names of the old binary format.
bool has_legacy_extension(const std::filesystem::path& path) {
    const std::string extension = lower_ascii(path_text(path.extension()));
    return extension == ".xls" || extension == ".et";
}

}  // namespace

FileKind sniff_file_kind(std::string_view head) {
    if (starts_with(head, "PK")) return FileKind::Package;
    if (is_compound_file(head)) return FileKind::CompoundFile;
    if (head.empty()) return FileKind::Other;
    // Text in UTF-16 (what "Unicode text" exports write) starts with its byte order mark.
    if (starts_with(head, "\xFF\xFE") || starts_with(head, "\xFE\xFF")) return FileKind::Text;
    std::string_view body = head;
    if (starts_with(body, "\xEF\xBB\xBF")) body.remove_prefix(3);
    const std::string lower = lower_ascii(body);
    const std::string_view trimmed = std::string_view(lower).substr(std::min(lower.find_first_not_of(" \t\r\n"), lower.size()));
    // Web pages saved with an .xls name: HTML, or a single-file web archive.
    if (starts_with(trimmed, "<") || starts_with(trimmed, "mime-version:")) {
        for (std::string_view mark : {"<html", "<!doctype html", "<table", "<head", "<meta", "multipart/related"})
            if (lower.find(mark) != std::string::npos) return FileKind::Web;
        if (starts_with(trimmed, "<")) return FileKind::Other;
    }
    // Text: no byte a text export never holds.
    bool text = std::none_of(body.begin(), body.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b < 0x20 && b != '\t' && b != '\r' && b != '\n' && b != '\f';
    });
    return text ? FileKind::Text : FileKind::Other;
}

FileKind sniff_file_at(const std::filesystem::path& path) {
    std::string head(4096, '\0');
    std::ifstream in(path, std::ios::binary);
    if (in) in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(in ? head.size() : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return sniff_file_kind(head);
}

}  // namespace detail

std::expected<Workbook, Error> Workbook::read(const std::filesystem::path& path, const ReadOptions& options) {
    const std::string name = detail::path_text(path);
    // Bad input never stops the program: whatever escapes the reader (an
    // allocation the machine cannot satisfy) becomes an error about the file.
    try {
        const detail::FileKind kind = detail::sniff_file_at(path);
        const bool workbook_bytes = kind == detail::FileKind::Package || kind == detail::FileKind::CompoundFile;
        // A text table is read as one whatever its first bytes hold (the text
        // reader names the line of anything that is not text), unless it is
        // really a workbook saved under a text name.
        if (has_text_table_extension(path) && !workbook_bytes) return read_text_workbook(path, {}, options.max_cells);
        switch (kind) {
            case detail::FileKind::CompoundFile: {
                auto bytes = detail::read_file_bytes(path);
                if (!bytes) return std::unexpected(bytes.error());
                return detail::read_binary_workbook(std::move(*bytes), name, options);
            }
            case detail::FileKind::Web:
                return std::unexpected(Error(ErrorKind::WebPage, name, "the file is a web page (HTML), not a workbook"));
            case detail::FileKind::Text:
                if (detail::has_legacy_extension(path)) return read_text_workbook(path, {}, options.max_cells);
                return std::unexpected(Error(ErrorKind::TextFile, name, "the file is text (such as CSV), not a workbook"));
            case detail::FileKind::Package:
            case detail::FileKind::Other: break;
        }
        return detail::read_xlsx_file(path, options);
    } catch (const std::bad_alloc&) {
        return std::unexpected(Error(ErrorKind::TooLarge, name, "not enough memory to read the workbook"));
    } catch (const std::exception& e) {
        return std::unexpected(Error(name, std::string("cannot read the workbook: ") + e.what()));
    }
}

}  // namespace xlsx
