/*
 * Turns the settings' text entries into each mode's options and back, and moves options between
 * those and a mode's config. read runs one read_entry per key through a small parser that yields
 * either the value or a reason; write stores every key in spellings those parsers accept, so what
 * is written reads back the same. take copies the options of whichever mode a config holds, and
 * apply copies them the other way into a freshly built config.
 */
#include "talvor/mode_options.hpp"

#include <charconv>
#include <optional>
#include <string_view>

#include <core_utils/log.hpp>

namespace talvor::mode_options {

namespace {

namespace book = talvorlib::logic::multi_to_single_book::handle;
using talvorlib::logic::config::AppConfig;
using talvorlib::logic::config::DataMask;
using talvorlib::logic::config::MultiToSingleBook;
using talvorlib::logic::config::TextToTable;

constexpr const char* log_target = "talvor::settings";
// The word for "detect it per file" in the text mode's entries.
constexpr std::string_view detect = "auto";
// Longer than any suffix a person types; a longer one would crowd out the file's own name.
constexpr std::size_t max_suffix_bytes = 64;

// Reads one entry: `parse` gives the value or the reason it is unusable. An
// absent entry leaves `target` as it is; a bad one too, with a log line.
template <class T, class Parse>
void read_entry(const settings::Settings& settings, std::string_view key, T& target, Parse parse) {
    const std::optional<std::string> text = settings.text(key);
    if (!text) return;
    std::expected<T, std::string> value = parse(*text);
    if (value) {
        target = std::move(*value);
    } else {
        TLOG_WARN(log_target, "settings entry {} = \"{}\" is not used ({}); the default stays", key, *text,
                  value.error());
    }
}

// from_chars takes digits only: an empty text, a sign, spaces or a number beyond uint32 fail, and
// the end check rejects trailing text. With most = 5, "3" gives 3, while "3x" and "7" both fail.
std::expected<std::uint32_t, std::string> count_up_to(std::string_view text, std::uint32_t most) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value > most) {
        return std::unexpected("not a whole number from 0 to " + std::to_string(most));
    }
    return value;
}

std::expected<bool, std::string> yes_or_no(std::string_view text) {
    // Only the exact lowercase words match; "True" or "1" is rejected.
    if (text == "true") return true;
    if (text == "false") return false;
    return std::unexpected(std::string("neither true nor false"));
}

// Writes the same two words yes_or_no accepts, so each flag reads back unchanged.
std::string yes_no_text(bool value) { return value ? "true" : "false"; }

// A column title: any text on one line, but not none.
std::expected<std::string, std::string> title(std::string_view text) {
    if (text.empty()) return std::unexpected(std::string("an empty title"));
    return std::string(text);
}

std::expected<std::string, std::string> suffix(std::string_view text) {
    if (text.empty()) return std::unexpected(std::string("an empty suffix would give each copy its original's name"));
    // Length is counted in bytes: 22 CJK characters of three UTF-8 bytes each make 66 and fail the
    // limit.
    if (text.size() > max_suffix_bytes) return std::unexpected("longer than " + std::to_string(max_suffix_bytes) + " bytes");
    for (const char c : text) {
        // Control characters and the characters Windows forbids in file names are refused; bytes
        // from 0x80 up pass, so UTF-8 text is allowed.
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) {
            return std::unexpected(std::string("holds a character a file name cannot"));
        }
    }
    return std::string(text);
}

// An optional column title: "none" is no column.
void read_column(const settings::Settings& settings, std::string_view key, std::optional<std::string>& target) {
    read_entry(settings, key, target, [](std::string_view text) -> std::expected<std::optional<std::string>, std::string> {
        // Empty text reads back as no column, the form write_column gives an absent one.
        if (text.empty()) return std::nullopt;
        return std::optional<std::string>(std::string(text));
    });
}

void read_book(const settings::Settings& settings, book::Options& options) {
    read_entry(settings, "book.header_rows", options.header_rows,
               [](std::string_view text) { return count_up_to(text, book::max_header_rows); });
    read_entry(settings, "book.align_columns", options.align_columns, yes_or_no);
    read_column(settings, "book.source_column", options.source_column);
    read_column(settings, "book.sheet_column", options.sheet_column);
    read_entry(settings, "book.skip_blank_rows", options.skip_blank_rows, yes_or_no);
    read_entry(settings, "book.separator", options.separator, yes_or_no);
    read_entry(settings, "book.overflow", options.overflow,
               [](std::string_view text) -> std::expected<book::Overflow, std::string> {
                   if (text == "fail") return book::Overflow::Fail;
                   if (text == "new-sheet") return book::Overflow::NewSheet;
                   return std::unexpected(std::string("neither fail nor new-sheet"));
               });
    read_entry(settings, "book.sheets", options.sheets,
               [](std::string_view text) -> std::expected<talvorlib::logic::stacking::SheetChoice, std::string> {
                   // Any text SheetChoice::parse accepts is kept whole; write stores it back
                   // through text().
                   if (auto choice = talvorlib::logic::stacking::SheetChoice::parse(text)) return *choice;
                   return std::unexpected(std::string("neither all, first nor sheet names"));
               });
    // Matching by header needs a header; the page would not offer it without one.
    if (options.align_columns && options.header_rows == 0) {
        // The two entries each parse, but together they are refused: header_rows 0 with
        // align_columns true ends with align_columns false.
        TLOG_WARN(log_target, "settings entry book.align_columns = true is not used (no header rows); the default stays");
        options.align_columns = false;
    }
}

// "auto" gives an empty optional, meaning detect per file; a name from_name knows gives that
// value; anything else is an error.
template <class T, class FromName>
std::expected<std::optional<T>, std::string> detected_or(std::string_view text, FromName from_name) {
    if (text == detect) return std::nullopt;
    if (auto value = from_name(text)) return std::optional<T>(*value);
    return std::unexpected(std::string("an unknown name"));
}

void read_text(const settings::Settings& settings, TextOptions& options) {
    read_entry(settings, "text.encoding", options.reading.encoding, [](std::string_view text) {
        return detected_or<xlsx::TextEncoding>(text, xlsx::encoding_from_name);
    });
    read_entry(settings, "text.delimiter", options.reading.delimiter, [](std::string_view text) {
        return detected_or<xlsx::TextDelimiter>(text, xlsx::delimiter_from_name);
    });
    read_entry(settings, "text.header_rows", options.reading.header_rows,
               [](std::string_view text) -> std::expected<std::optional<std::size_t>, std::string> {
                   // Here too "auto" means detect per file; otherwise the count is limited to the
                   // 0 to 5 the page lists.
                   if (text == detect) return std::nullopt;
                   auto rows = count_up_to(text, max_listed_header_rows);
                   if (!rows) return std::unexpected(rows.error());
                   return std::optional<std::size_t>(*rows);
               });
    read_entry(settings, "text.one_sheet", options.one_sheet, yes_or_no);
    // The source column title goes through title, so an empty entry keeps the default name.
    read_entry(settings, "text.source_column", options.source_column, title);
}

void read_mask(const settings::Settings& settings, MaskOptions& options) {
    read_entry(settings, "mask.header_rows", options.header_rows,
               [](std::string_view text) { return count_up_to(text, max_listed_header_rows); });
    // The suffix is taken only if it passes suffix(): not empty, at most 64 bytes, no forbidden
    // character.
    read_entry(settings, "mask.suffix", options.suffix, suffix);
}

void write_column(settings::Settings& settings, std::string_view key, const std::optional<std::string>& column) {
    // An absent column is stored as an empty string, which read_column turns back into none.
    settings.set(key, column.value_or(std::string()));
}

}  // namespace

ModeOptions read(const settings::Settings& settings) {
    // Each section starts from the struct's defaults, and only entries that parse overwrite them.
    ModeOptions options;
    read_book(settings, options.book);
    read_text(settings, options.text);
    read_mask(settings, options.mask);
    return options;
}

void write(const ModeOptions& options, settings::Settings& settings) {
    const book::Options& stacking = options.book;
    // Counts go through set_number as int; read parses them back with count_up_to and its upper
    // limit.
    settings.set_number("book.header_rows", static_cast<int>(stacking.header_rows));
    settings.set("book.align_columns", yes_no_text(stacking.align_columns));
    write_column(settings, "book.source_column", stacking.source_column);
    write_column(settings, "book.sheet_column", stacking.sheet_column);
    settings.set("book.skip_blank_rows", yes_no_text(stacking.skip_blank_rows));
    settings.set("book.separator", yes_no_text(stacking.separator));
    // Any overflow other than NewSheet is written as "fail", the other spelling read_book accepts.
    settings.set("book.overflow", stacking.overflow == book::Overflow::NewSheet ? "new-sheet" : "fail");
    settings.set("book.sheets", stacking.sheets.text());

    const xlsx::TextTableOptions& reading = options.text.reading;
    // An unset encoding, delimiter or header count is written as "auto", which read_text turns
    // back into unset.
    settings.set("text.encoding", reading.encoding ? std::string(xlsx::encoding_name(*reading.encoding)) : std::string(detect));
    settings.set("text.delimiter",
                 reading.delimiter ? std::string(xlsx::delimiter_name(*reading.delimiter)) : std::string(detect));
    settings.set("text.header_rows", reading.header_rows ? std::to_string(*reading.header_rows) : std::string(detect));
    settings.set("text.one_sheet", yes_no_text(options.text.one_sheet));
    // Source column and suffix are written as held; read accepts them back only if they pass title
    // and suffix.
    settings.set("text.source_column", options.text.source_column);

    settings.set_number("mask.header_rows", static_cast<int>(options.mask.header_rows));
    settings.set("mask.suffix", options.mask.suffix);
}

// Only the section of the mode the config holds is replaced; the others keep their values, and for
// a config of another mode `options` is not touched.
bool take(const AppConfig& config, ModeOptions& options) {
    if (const auto* stacking = config.get_if<MultiToSingleBook>()) {
        options.book = stacking->options;
        return true;
    }
    if (const auto* text = config.get_if<TextToTable>()) {
        // Field order of TextOptions: reading, one_sheet, source_column.
        options.text = TextOptions{text->options, text->one_sheet, text->source_column};
        return true;
    }
    if (const auto* mask = config.get_if<DataMask>()) {
        options.mask = MaskOptions{mask->header_rows, mask->suffix};
        return true;
    }
    return false;
}

// Copies the same fields take reads, in the other direction; a config of another mode is left as
// it is.
void apply(const ModeOptions& options, AppConfig& config) {
    if (auto* stacking = config.get_if<MultiToSingleBook>()) {
        stacking->options = options.book;
    } else if (auto* text = config.get_if<TextToTable>()) {
        text->options = options.text.reading;
        text->one_sheet = options.text.one_sheet;
        text->source_column = options.text.source_column;
    } else if (auto* mask = config.get_if<DataMask>()) {
        mask->header_rows = options.mask.header_rows;
        mask->suffix = options.mask.suffix;
    }
}

}  // namespace talvor::mode_options
