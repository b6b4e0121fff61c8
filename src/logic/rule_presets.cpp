/*
 * Reads, checks and writes the rules files of the two rule modes. Loading runs read_rules_file,
 * then rules_text (size, byte order marks, control bytes, UTF-8), then check_lines, which walks
 * each content line through line_problem and stops at the first bad one. Next comes the mode's
 * Config::from, then the load_* checks that open the chosen workbooks. Writing goes the other way:
 * table_to_row_text and extract_text build "[setting]", the sheet parameters and the [header] and
 * [record] sections, and refuse any name that writable_name says would not read back. Every load
 * failure is one Chinese line ending in not_loaded's suffix.
 */
#include "logic/rule_presets.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include <xlsx/workbook.hpp>

#include "logic/common/failure.hpp"
#include "logic/config_text.hpp"
#include "logic/rule.hpp"
#include "defs/table/text.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::logic::rule_presets {

namespace {

namespace fs = std::filesystem;
using config_text::ContentLine;
using config_text::Section;
using defs::error::Report;
using defs::error::Result;
using rule::Rule;
using rule::RuleItem;
using utils::xlsx::path::to_utf8;

// The last cell of a sheet in Excel, WPS and LibreOffice.
constexpr std::uint32_t last_row = 1'048'576;
// Together with last_row this bounds the cells out_of_range accepts: A1 to XFD1048576, the range
// its message names.
constexpr std::uint32_t last_col = 16'384;

// The lead byte fixes the sequence length: below 0x80 is one byte, 110xxxxx two, 1110xxxx three
// and 11110xxx four. A stray continuation byte or a lead byte of 0xf8 and up gives length 0 and
// fails. Example: "é" is C3 A9; C3 >> 5 is 6, so the length is 2, A9 & 0xc0 is 0x80, and C3 is not
// below C2, so it passes.
bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A sequence cut off by the end of the text fails here, before its continuation bytes are
        // read.
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
        }
        // Overlong forms and surrogates are not UTF-8 either.
        const auto next = length > 1 ? static_cast<unsigned char>(text[i + 1]) : 0;
        // C0 and C1 can only start overlong two-byte forms. E0 with a second byte below A0 is
        // overlong, and ED with A0 or more encodes a surrogate. F0 below 90 is overlong, and F4
        // with 90 or more, or any lead above F4, lies beyond U+10FFFF.
        if ((length == 2 && c < 0xc2) || (length == 3 && c == 0xe0 && next < 0xa0) ||
            (length == 3 && c == 0xed && next >= 0xa0) || (length == 4 && c == 0xf0 && next < 0x90) ||
            (length == 4 && (c > 0xf4 || (c == 0xf4 && next >= 0x90)))) {
            return false;
        }
        i += length;
    }
    return true;
}

// Any C0 control except tab, CR and LF counts as binary, and so does DEL; NUL falls in this range.
bool binary_byte(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f; }

// A name the text forms can carry and read back as the same name.
bool writable_name(std::string_view name) {
    // The refused characters are the ones the rules text uses to split items, rules and settings,
    // or to mark lines. A name is also refused when trim would change it, since spaces at either
    // end would not survive.
    return name.find_first_of(".-#=\r\n") == std::string_view::npos && name == defs::table::text::trim(name);
}

// The item is refused when its sheet_id yields no name (as_name gives null) or when any of slug,
// sheet or cell is not writable; otherwise its text is its mapping key.
Result<std::string> item_text(const RuleItem& item) {
    const std::string* sheet = item.sheet_id.as_name();
    if (sheet == nullptr || !writable_name(item.file_slug) || !writable_name(*sheet) ||
        !writable_name(item.coordinate.raw)) {
        return std::unexpected(Report(fmt::format("the rule item {:?} cannot be written as a rules file line",
                                                  rule::mapping_key(item))));
    }
    return rule::mapping_key(item);
}

// "src" for a rule whose destination the engine fills in, else "src-dest".
Result<std::string> rule_line(const Rule& rule) {
    auto source = item_text(rule.src);
    if (!source) return source;
    // A destination marked as source is one the engine fills in, so only the source is written,
    // and it reads back as such.
    if (rule.dest.source) return *source;
    auto destination = item_text(rule.dest);
    if (!destination) return destination;
    return *source + "-" + *destination;
}

Result<void> append_rules(std::string& text, std::string_view section, const std::vector<Rule>& rules) {
    // An empty rule list writes no section header at all. On an error the partly built text is
    // left as is, and both callers drop it.
    if (rules.empty()) return {};
    text += fmt::format("\n[{}]\n", section);
    for (const Rule& rule : rules) {
        auto line = rule_line(rule);
        if (!line) return std::unexpected(line.error());
        text += *line + "\n";
    }
    return {};
}

Result<void> append_param(std::string& text, std::string_view name, const defs::header::SheetParam& param) {
    // begin and count are always written; for `name` "sheet", begin 2 and count 0 this gives
    // "sheet.begin = 2" and "sheet.count = 0". A key line follows only when a key is set.
    text += fmt::format("{}.begin = {}\n{}.count = {}\n", name, param.begin_index, name, param.count);
    if (param.primary_key.empty()) return {};
    if (!writable_name(param.primary_key)) {
        return std::unexpected(Report(fmt::format("the key {:?} of {} cannot be written", param.primary_key, name)));
    }
    text += fmt::format("{}.key = {}\n", name, param.primary_key);
    return {};
}

// Every message shown for a refused load ends with this suffix.
std::string not_loaded(std::string line) { return line + "，未载入"; }

std::string file_name_of(const fs::path& path) { return to_utf8(path.filename()); }

std::string file_problem_line(const fs::path& path, const FileProblem& problem) {
    const std::string name = file_name_of(path);
    switch (problem.kind) {
        case FileProblem::Kind::Folder:
            return not_loaded(fmt::format("“{}”是文件夹，不是规则文件", name));
        case FileProblem::Kind::TooLarge:
            return not_loaded(fmt::format("“{}”超过 1 MB，不是规则文件", name));
        case FileProblem::Kind::NotText:
            return not_loaded(fmt::format("“{}”不是文本文件，不是规则文件", name));
        case FileProblem::Kind::NotUtf8:
            return not_loaded(fmt::format("规则文件“{}”不是 UTF-8 编码：请用记事本另存为 UTF-8 后再载入", name));
        case FileProblem::Kind::Unreadable:
            break;
    }
    // Unreadable, and any kind the switch does not return for, ends up here with the system's
    // detail text.
    return not_loaded(fmt::format("无法读取规则文件“{}”（{}）", name, problem.detail));
}

std::optional<std::string> out_of_range(const defs::table::coordinate::Coordinate& cell) {
    // Row or column 0 is out of range, as is anything past the last cell.
    if (cell.row >= 1 && cell.row <= last_row && cell.col >= 1 && cell.col <= last_col) return std::nullopt;
    return fmt::format("单元格 {} 超出工作表范围（A1 到 XFD1048576）", cell.raw);
}

// The first problem of one content line, in Chinese, or nothing.
std::optional<std::string> line_problem(const ContentLine& line, bool key_is_cell) {
    // A setting name splits on "."; with two parts the second is the setting ("sheet.begin"), with
    // three or more the third ("A.Sheet1.key"). A one-part name is not checked further.
    if (line.section == Section::Setting) {
        const auto setting = config_text::split_setting(line);
        if (!setting) return fmt::format("设置“{}”缺少“=”", line.text);
        const auto parts = config_text::split(setting->name, '.');
        if (parts.size() < 2) return std::nullopt;
        const std::string_view name = parts.size() >= 3 ? parts[2] : parts[1];
        // begin and count must parse as unsigned 32-bit numbers.
        if ((name == "begin" || name == "count") && !defs::error::parse_u32(setting->value)) {
            return fmt::format("{} 的值“{}”不是非负整数", setting->name, setting->value);
        }
        // Only in the join mode must a key be a cell address; in the other mode any key text
        // passes.
        if (name == "key" && key_is_cell) {
            const auto cell = defs::table::coordinate::Coordinate::from(setting->value);
            if (!cell) return fmt::format("关联列“{}”不是单元格地址", setting->value);
            return out_of_range(*cell);
        }
        return std::nullopt;
    }
    // Every line outside [setting] must parse as a rule, and its source must be in range. Its
    // destination is checked only when the engine does not fill it in.
    const auto parsed = Rule::parse(line.text);
    if (!parsed) return fmt::format("“{}”不是规则", line.text);
    if (auto problem = out_of_range(parsed->src.coordinate)) return problem;
    if (!parsed->dest.source) return out_of_range(parsed->dest.coordinate);
    return std::nullopt;
}

// Each rule's text rebuilt from its parts, as the window builds its own:
// "in.0.c5" reads and shows as "in.Sheet1.c5".
void rebuild_texts(std::vector<Rule>& rules) {
    // Each rule is replaced by one rebuilt from its moved-out parts, so its text matches its
    // parts.
    for (Rule& rule : rules) rule = Rule::from(std::move(rule.src), std::move(rule.dest));
}

template <class Config>
std::expected<Config, std::string> read_rules(const fs::path& rules_file, bool key_is_cell) {
    // Checks run in a fixed order: the file's bytes, each line with its number, the whole text as
    // Config, and then the record rules. A fault is always reported by the first stage that finds
    // it.
    auto text = read_rules_file(rules_file);
    if (!text) return std::unexpected(file_problem_line(rules_file, text.error()));
    const std::string name = file_name_of(rules_file);
    if (auto checked = check_lines(*text, name, key_is_cell); !checked) return std::unexpected(checked.error());
    auto config = Config::from(*text);
    if (!config) {
        return std::unexpected(not_loaded(fmt::format("规则文件“{}”有误：{}", name, config.error().chain())));
    }
    // Header rules may be empty, but record rules may not. load_table_to_row relies on this when
    // it takes front().
    if (config->record_rules.empty()) {
        return std::unexpected(not_loaded(fmt::format("规则文件“{}”的 [record] 下没有规则", name)));
    }
    rebuild_texts(config->header_rules);
    rebuild_texts(config->record_rules);
    return std::move(*config);
}

// The chosen workbook's sheet names, or the line why it cannot be read.
std::expected<std::vector<std::string>, std::string> sheet_names(const fs::path& book) {
    // The whole workbook is read just to list its sheet names.
    auto read = xlsx::Workbook::read(book);
    if (!read) return std::unexpected(not_loaded(common::reading_failure(book, read.error()).display()));
    return read->sheet_names();
}

std::string misfit(std::string what) { return not_loaded("规则与所选文件不符: " + what); }

std::expected<void, std::string> has_sheet(const fs::path& book, const std::string& sheet) {
    auto names = sheet_names(book);
    if (!names) return std::unexpected(names.error());
    // Sheet names are compared exactly, case included.
    if (std::ranges::find(*names, sheet) == names->end()) {
        return std::unexpected(misfit(fmt::format("{} 中没有工作表 {}", file_name_of(book), sheet)));
    }
    return {};
}

std::string sheet_of(const RuleItem& item) { return item.sheet_id.display(); }

}  // namespace

std::expected<std::string, FileProblem> rules_text(std::string_view bytes) {
    // read_rules_file reads at most max_file_bytes + 1 bytes, so a bigger file reaches here one
    // byte over the limit and is refused as TooLarge.
    if (bytes.size() > max_file_bytes) return std::unexpected(FileProblem{FileProblem::Kind::TooLarge, {}});
    // The byte order mark is dropped before the other checks, so its bytes count neither as text
    // nor as a problem.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    // UTF-16 starts with its byte order mark and holds NUL bytes between ASCII letters.
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        return std::unexpected(FileProblem{FileProblem::Kind::NotUtf8, {}});
    }
    // Control bytes are checked before UTF-8, so a UTF-16 file without a mark is reported as
    // NotText because of its NUL bytes.
    if (std::ranges::any_of(bytes, [](char c) { return binary_byte(static_cast<unsigned char>(c)); })) {
        return std::unexpected(FileProblem{FileProblem::Kind::NotText, {}});
    }
    if (!valid_utf8(bytes)) return std::unexpected(FileProblem{FileProblem::Kind::NotUtf8, {}});
    return std::string(bytes);
}

std::expected<std::string, FileProblem> read_rules_file(const fs::path& path) {
    std::error_code error;
    // If the check itself fails, is_directory reports false, and the open below decides.
    if (fs::is_directory(path, error)) return std::unexpected(FileProblem{FileProblem::Kind::Folder, {}});
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::unexpected(FileProblem{FileProblem::Kind::Unreadable, std::strerror(errno)});
    // One byte more than allowed is enough to tell an oversized file, without reading the rest of
    // it.
    std::string bytes(max_file_bytes + 1, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (file.bad()) return std::unexpected(FileProblem{FileProblem::Kind::Unreadable, std::strerror(errno)});
    // A short file sets eof and fail but not bad; gcount gives the bytes actually read.
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return rules_text(bytes);
}

std::string english(const FileProblem& problem) {
    switch (problem.kind) {
        case FileProblem::Kind::Folder:
            return "it is a folder";
        case FileProblem::Kind::TooLarge:
            return "it is larger than 1 MiB";
        case FileProblem::Kind::NotText:
            return "it holds control bytes: not a text file";
        case FileProblem::Kind::NotUtf8:
            return "it is not UTF-8 text";
        case FileProblem::Kind::Unreadable:
            break;
    }
    return problem.detail;
}

Result<std::string> table_to_row_text(const table_to_single_row::Config& config) {
    // The text starts with a comment line naming the command that reads it, and [setting] is
    // written even when a section after it is empty.
    std::string text = "# 表格提取为单行: talvor-cli table-to-row -r\n[setting]\n";
    if (auto param = append_param(text, "sheet", config.sheet_param); !param) return std::unexpected(param.error());
    if (auto header = append_rules(text, "header", config.header_rules); !header) return std::unexpected(header.error());
    if (auto record = append_rules(text, "record", config.record_rules); !record) return std::unexpected(record.error());
    return text;
}

Result<std::string> extract_text(const advanced_extract::Config& config) {
    std::string text = "# 提取高级模式: talvor-cli extract -r（A、B、… 是按选择顺序排列的文件）\n[setting]\n";
    for (const auto& [key, param] : config.sheet_params) {
        // The key is "slug.sheet", both parts written as they are.
        const auto parts = config_text::split(key, '.');
        // The key must split into exactly two parts, so a slug or sheet that holds "." is refused
        // here.
        if (parts.size() != 2 || !writable_name(parts[0]) || !writable_name(parts[1])) {
            return std::unexpected(Report(fmt::format("the sheet {:?} cannot be written as a setting", key)));
        }
        if (auto written = append_param(text, key, param); !written) return std::unexpected(written.error());
    }
    if (auto header = append_rules(text, "header", config.header_rules); !header) return std::unexpected(header.error());
    if (auto record = append_rules(text, "record", config.record_rules); !record) return std::unexpected(record.error());
    return text;
}

std::expected<void, std::string> check_lines(std::string_view text, std::string_view file_name, bool key_is_cell) {
    std::string problem;
    // The callback stores the Chinese line before it returns an error. So an error with `problem`
    // still empty came from the walk itself.
    auto walked = config_text::for_each_content_line(text, [&](const ContentLine& line) -> Result<void> {
        auto found = line_problem(line, key_is_cell);
        if (!found) return {};
        problem = fmt::format("规则文件“{}”第 {} 行: {}", file_name, line.number, *found);
        return std::unexpected(Report(problem));
    });
    if (walked) return {};
    if (problem.empty()) {
        // A line before any section: the walk's own report names it.
        problem = fmt::format("规则文件“{}”: 第一条设置或规则之前要有 [setting]、[header] 或 [record] 行（{}）",
                              file_name, walked.error().chain());
    }
    return std::unexpected(not_loaded(problem));
}

std::expected<table_to_single_row::Config, std::string> load_table_to_row(const fs::path& rules_file,
                                                                          std::span<const fs::path> forms) {
    // false: in this mode a key setting is not read as a cell.
    auto config = read_rules<table_to_single_row::Config>(rules_file, false);
    if (!config) return config;
    // The engine reads one sheet of each form, the first rule's, and looks
    // every rule up in it: a rule of another sheet would give an empty column.
    const RuleItem& first = config->record_rules.front().src;
    // Only record rules are compared with the first; header rules are not checked against its
    // sheet.
    for (const Rule& rule : config->record_rules) {
        if (rule.src.file_slug != first.file_slug || sheet_of(rule.src) != sheet_of(first)) {
            return std::unexpected(not_loaded(fmt::format(
                "规则文件“{}”的规则读取了不同的工作表（{} 与 {}），每个表单只能读一个工作表",
                file_name_of(rules_file), rule::mapping_key(first), rule::mapping_key(rule.src))));
        }
    }
    // Only the first form is opened; with no forms chosen, no workbook is read.
    if (!forms.empty()) {
        if (auto sheet = has_sheet(forms.front(), sheet_of(first)); !sheet) return std::unexpected(sheet.error());
    }
    return config;
}

std::expected<advanced_extract::Config, std::string> load_extract(
    const fs::path& rules_file, const tsl::ordered_map<std::string, fs::path>& books, std::string_view sheet) {
    // true: in the join mode every key setting must name a cell.
    auto config = read_rules<advanced_extract::Config>(rules_file, true);
    if (!config) return config;
    const std::string name = file_name_of(rules_file);

    // Every book and sheet the rules and settings name, in the order named.
    std::vector<std::pair<std::string, std::string>> named;
    // A pair is kept once, in first-named order, so the first misfit reported is the first one
    // named.
    auto note = [&](const std::string& slug, const std::string& sheet_name) {
        if (std::ranges::find(named, std::pair{slug, sheet_name}) == named.end()) named.emplace_back(slug, sheet_name);
    };
    for (const Rule& rule : config->record_rules) note(rule.src.file_slug, sheet_of(rule.src));
    for (const Rule& rule : config->header_rules) note(rule.src.file_slug, sheet_of(rule.src));
    for (const auto& [key, param] : config->sheet_params) {
        const auto dot = key.find('.');
        note(key.substr(0, dot), key.substr(dot + 1));
    }

    // For each pair, a missing book is reported before a sheet other than `sheet`.
    for (const auto& [slug, sheet_name] : named) {
        const auto book = books.find(slug);
        if (book == books.end()) {
            return std::unexpected(misfit(fmt::format("“{}”用到文件 {}，所选的 {} 个文件中没有它（文件按选择顺序是 A、B、C…）",
                                                      name, slug, books.size())));
        }
        if (sheet_name != sheet) {
            return std::unexpected(misfit(fmt::format("“{}”用到 {} 的工作表 {}，本窗口只读取每个文件的 {}", name,
                                                      slug, sheet_name, sheet)));
        }
    }
    // The books the join reads, each once.
    std::set<std::string> checked;
    // Only books that record rules read need a key and are opened; the set opens each such slug
    // once.
    for (const Rule& rule : config->record_rules) {
        const std::string& slug = rule.src.file_slug;
        if (!checked.insert(slug).second) continue;
        // The setting is looked up under the key that generate_sheet_param_key builds from the
        // slug and the window's sheet.
        const auto param = config->sheet_params.find(advanced_extract::config::generate_sheet_param_key(slug, sheet));
        if (param == config->sheet_params.end() || param->second.primary_key.empty()) {
            return std::unexpected(
                not_loaded(fmt::format("规则文件“{}”没有给文件 {} 设关联列（{}.key = 单元格）", name, slug, slug)));
        }
        // Every slug here was already found in `books` by the loop above.
        if (auto found = has_sheet(books.at(slug), std::string(sheet)); !found) return std::unexpected(found.error());
    }
    return config;
}

}  // namespace talvorlib::logic::rule_presets
