#pragma once
// Rule presets of the two rule modes: the rules a user built in the window,
// kept as a rules file in the very text `talvor-cli table-to-row -r` and
// `extract -r` read, and such a file read back for the files now chosen.
//
// A rules file is outside bytes: it is read whole only when small, and must
// be UTF-8 text. Loading is all or nothing: a file that is not a rules file,
// a line that is not a rule, or rules that do not fit the chosen files give
// one Chinese line naming the file and what is wrong, ending "，未载入", and
// nothing else.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <tsl/ordered_map.h>

#include "defs/error.hpp"
#include "logic/advanced_extract/config.hpp"
#include "logic/table_to_single_row/config.hpp"

namespace talvorlib::logic::rule_presets {

// Far beyond any set of rules a person writes; a bigger file is not one.
inline constexpr std::size_t max_file_bytes = std::size_t{1} << 20;

// Why the bytes of a file are not a rules text.
struct FileProblem {
    enum class Kind { Unreadable, Folder, TooLarge, NotText, NotUtf8 };
    Kind kind = Kind::Unreadable;
    // Unreadable: the system's words.
    std::string detail;
};

// The bytes as a rules text: a leading UTF-8 byte order mark (Windows editors
// write one) is dropped. Refused: more than max_file_bytes, a NUL or another
// control character than tab, CR and LF (a binary file), bytes that are not
// UTF-8 (a file saved as GBK or UTF-16).
std::expected<std::string, FileProblem> rules_text(std::string_view bytes);
// The file read and checked as above; at most max_file_bytes + 1 bytes are read.
std::expected<std::string, FileProblem> read_rules_file(const std::filesystem::path& path);
// "it is a folder", "larger than 1 MiB", ... for the command line's error chain.
std::string english(const FileProblem& problem);

// The rules of each mode as a rules file; an error when a name in them could
// not be read back from the text (a slug or sheet holding ".", "-", "#", "="
// or a line break), so nothing is written that would read as other rules.
defs::error::Result<std::string> table_to_row_text(const table_to_single_row::Config& config);
defs::error::Result<std::string> extract_text(const advanced_extract::Config& config);

// The rules file at `rules_file` read for the forms chosen: its settings and
// rules (every rule's text rebuilt from its parts), or the line why not. The
// record rules must all read one sheet, which the first form must have.
std::expected<table_to_single_row::Config, std::string> load_table_to_row(const std::filesystem::path& rules_file,
                                                                          std::span<const std::filesystem::path> forms);
// The same for the join over `books` (slug to workbook): every slug the rules
// name must be a chosen book, every sheet `sheet` (the window reads that one
// of each book), present in its book, and every book the rules join must have
// its key column.
std::expected<advanced_extract::Config, std::string> load_extract(
    const std::filesystem::path& rules_file, const tsl::ordered_map<std::string, std::filesystem::path>& books,
    std::string_view sheet);

// The text checks of both loads, without reading any workbook: the line why
// `text` is no rules file of the mode, or nothing. `key_is_cell` for the join,
// whose "key" settings name a cell. Exposed for the fuzzer.
std::expected<void, std::string> check_lines(std::string_view text, std::string_view file_name, bool key_is_cell);

}  // namespace talvorlib::logic::rule_presets
