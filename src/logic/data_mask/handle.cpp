#include "logic/data_mask/handle.hpp"

// Sections: checks before anything is written; the columns to mask in a
// sheet; masking cells; other cells equal to a masked value; what the output
// leaves out; the run.

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include <core_utils/log.hpp>
#include <fmt/format.h>
#include <pugixml.hpp>
#include <xlsx/carried.hpp>
#include <xlsx/cell_ref.hpp>
#include <xlsx/workbook.hpp>

#include "logic/common/failure.hpp"
#include "logic/common/output_guard.hpp"
#include "logic/common/progress.hpp"
#include "logic/common/read_warnings.hpp"
#include "logic/data_mask/detect.hpp"
#include "logic/data_mask/original_search.hpp"
#include "logic/data_mask/originals.hpp"
#include "logic/data_mask/pseudonym_key.hpp"
#include "logic/data_mask/report.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::logic::data_mask::handle {

namespace fs = std::filesystem;
using defs::error::Report;
using defs::error::Result;
using utils::xlsx::path::to_utf8;

namespace {

constexpr std::string_view log_target = "talvorlib::logic::data_mask::handle";

// --- checks before anything is written ------------------------------------------

std::string folded(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

Result<void> check_input(const Input& input) {
    if (input.sources.empty()) return std::unexpected(Report("no workbooks given, so there is nothing to mask"));
    if (input.rules.empty() && !input.auto_detect) {
        return std::unexpected(Report("no columns to mask: give rules, or let the columns be detected"));
    }
    if (input.suffix.find_first_of("/\\:*?\"<>|") != std::string::npos) {
        return std::unexpected(Report(fmt::format("the suffix '{}' cannot be part of a file name", input.suffix)));
    }
    std::map<std::string, fs::path> taken;  // folded output name -> its source
    const fs::path report = input.output_folder / utils::xlsx::path::from_utf8(report_file_name);
    taken.emplace(folded(to_utf8(report.filename())), fs::path());
    for (const fs::path& source : input.sources) {
        const fs::path output = output_path(input, source);
        if (auto refused = common::refuse_output_among_sources(input.sources, output); !refused) {
            return std::unexpected(refused.error());
        }
        auto [at, added] = taken.emplace(folded(to_utf8(output.filename())), source);
        if (!added) {
            return std::unexpected(Report(fmt::format(
                "{} and {} would both be written to {}: give the files different names or mask them in separate runs",
                to_utf8(at->second.empty() ? report : at->second), to_utf8(source), to_utf8(output))));
        }
    }
    return common::refuse_output_among_sources(input.sources, report);
}

// --- the columns to mask in a sheet ---------------------------------------------

std::optional<std::uint32_t> column_of_letters(std::string_view text) {
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        return std::nullopt;
    }
    auto ref = xlsx::parse_cell_ref(std::string(text) + "1");
    if (!ref) return std::nullopt;
    return ref->col;
}

// Column -> mask for one sheet: the suggestions (when asked for), then the rules over them.
Result<std::map<std::uint32_t, Mask>> plan_sheet(const Input& input, const xlsx::Worksheet& sheet,
                                                 const std::string& file) {
    std::map<std::uint32_t, Mask> plan;
    if (input.auto_detect)
        for (const auto& suggestion : suggest_columns(sheet, input.header_rows)) plan[suggestion.column] = suggestion.mask;
    for (const ColumnRule& rule : input.rules) {
        if (rule.sheet != sheet.name()) continue;
        if (auto letters = column_of_letters(rule.column)) {
            plan[*letters] = rule.mask;
            continue;
        }
        std::optional<std::uint32_t> found;
        // highest_col walks every row: asked once, not per column.
        const std::uint32_t last_column = sheet.highest_col();
        for (std::uint32_t column = 1; column <= last_column && !found; ++column)
            if (column_header(sheet, column, input.header_rows) == rule.column) found = column;
        if (!found) {
            return std::unexpected(Report(fmt::format("sheet \"{}\" has no column headed \"{}\"", sheet.name(), rule.column))
                                       .context(fmt::format("mask {} failed", file)));
        }
        plan[*found] = rule.mask;
    }
    return plan;
}

Result<void> check_rule_sheets(const Input& input, const xlsx::Workbook& book, const fs::path& source) {
    for (const ColumnRule& rule : input.rules) {
        if (!book.find_sheet(rule.sheet)) {
            return std::unexpected(Report(common::Failure{
                common::FailureKind::SheetMissing, source, rule.sheet,
                fmt::format("mask {} failed: the workbook has no sheet \"{}\" for the rule {}!{}", to_utf8(source),
                            rule.sheet, rule.sheet, rule.column)}));
        }
    }
    return {};
}

// --- masking cells --------------------------------------------------------------------

// What masking a workbook needs besides its sheets: the masks of every planned
// column (numbered in the order met, for the table of originals), the
// originals masked so far, and buffers that every cell reuses.
struct Masking {
    const PseudonymKey& key;
    std::vector<const Mask*> masks;
    Originals originals;
    std::string rendered;  // a value that is not text, as text
    std::string masked;
};

// The text of a value: text as it is held, anything else rendered into `rendered`.
std::string_view text_of(const xlsx::Cell& cell, std::string& rendered) {
    if (cell.kind() == xlsx::ValueKind::Text) return cell.text_value();
    rendered = cell.text();
    return rendered;
}

void set_masked(xlsx::Cell& cell, std::string_view masked) {
    cell.clear_formula();
    if (masked.empty()) cell.clear_value();
    else cell.set_text_value(masked);
}

std::string column_title(const xlsx::Worksheet& sheet, std::uint32_t column, std::uint32_t header_rows) {
    const std::string header = column_header(sheet, column, header_rows);
    const std::string letters = xlsx::column_letters(column);
    return header.empty() ? letters : fmt::format("{}（{}）", letters, header);
}

constexpr std::uint32_t unplanned = std::numeric_limits<std::uint32_t>::max();

// The number in `masking.masks` of each column's mask, by column; unplanned where none.
std::vector<std::uint32_t> number_masks(const std::map<std::uint32_t, Mask>& plan, Masking& masking) {
    std::vector<std::uint32_t> by_column(plan.empty() ? 0 : plan.rbegin()->first + 1, unplanned);
    for (const auto& [column, mask] : plan) {
        by_column[column] = static_cast<std::uint32_t>(masking.masks.size());
        masking.masks.push_back(&mask);
    }
    return by_column;
}

std::uint32_t mask_of(const std::vector<std::uint32_t>& by_column, std::uint32_t column) {
    return column < by_column.size() ? by_column[column] : unplanned;
}

// The cells below the header rows that the plan masks: at most this many originals.
std::size_t planned_cells(const xlsx::Worksheet& sheet, const std::vector<std::uint32_t>& by_column,
                          std::uint32_t header_rows) {
    std::size_t count = 0;
    for (const xlsx::Row& row : sheet.rows())
        if (row.number > header_rows)
            for (const xlsx::Cell& cell : row.cells) count += mask_of(by_column, cell.col) != unplanned;
    return count;
}

// Starts loading what looking up a row's values reads first: of the cells in
// the planned columns (`planned` true) or of the others.
void prefetch_lookups(const xlsx::Row& row, const std::vector<std::uint32_t>& by_column, bool planned,
                      const Originals& originals) {
    for (const xlsx::Cell& cell : row.cells) {
        if ((mask_of(by_column, cell.col) != unplanned) != planned) continue;
        if (cell.kind() == xlsx::ValueKind::Text) originals.prefetch(cell.text_value());
        else if (cell.kind() == xlsx::ValueKind::Number) originals.prefetch_number(cell.number());
    }
}

// Masks the planned columns below the header rows; returns the cells masked by column.
std::vector<std::size_t> mask_columns(xlsx::Worksheet& sheet, const std::vector<std::uint32_t>& by_column,
                                      std::uint32_t header_rows, Masking& masking) {
    std::vector<std::size_t> counts(by_column.size(), 0);
    const std::vector<xlsx::Row>& rows = sheet.rows();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const xlsx::Row& entry = rows[r];
        if (entry.number <= header_rows) continue;
        if (r + 1 < rows.size()) prefetch_lookups(rows[r + 1], by_column, true, masking.originals);
        xlsx::Row& row = *sheet.find_row(entry.number);
        for (xlsx::Cell& cell : row.cells) {
            const std::uint32_t mask = mask_of(by_column, cell.col);
            if (mask == unplanned || cell.blank()) continue;
            const std::string_view original = text_of(cell, masking.rendered);
            masking.masked.clear();
            append_masked(*masking.masks[mask], original, masking.key, masking.masked);
            // Kept before the cell's own text gives way to its mask.
            masking.originals.add(original, mask);
            set_masked(cell, masking.masked);
            ++counts[cell.col];
        }
    }
    return counts;
}

// --- other cells equal to a masked value ------------------------------------------

// A single character identifies no one, and masking every "1" or "男" of a
// workbook would wreck it: only longer originals are looked for elsewhere.
bool worth_looking_for(std::string_view original) {
    std::size_t characters = 0;
    for (char c : original)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    return characters >= 2;
}

std::string masked_original(const Originals::Original& original, const Masking& masking) {
    return apply_mask(*masking.masks[original.mask], original.text, masking.key);
}

// The literals of a formula: quoted texts and runs of digits.
std::vector<std::string> formula_literals(std::string_view formula) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < formula.size();) {
        if (formula[i] == '"') {
            std::string text;
            for (++i; i < formula.size(); ++i) {
                if (formula[i] == '"') {
                    if (i + 1 < formula.size() && formula[i + 1] == '"') text += formula[++i];
                    else break;
                } else {
                    text += formula[i];
                }
            }
            ++i;
            out.push_back(std::move(text));
        } else if (formula[i] >= '0' && formula[i] <= '9') {
            const std::size_t start = i;
            while (i < formula.size() && ((formula[i] >= '0' && formula[i] <= '9') || formula[i] == '.')) ++i;
            out.emplace_back(formula.substr(start, i - start));
        } else {
            ++i;
        }
    }
    return out;
}

// A formula naming a masked original as a literal gives way to its value, in
// which each such literal is masked as it was elsewhere ("张三丰" & "!" leaves
// "张*丰!"). Returns whether the cell held one.
bool mask_formula_literals(xlsx::Cell& cell, Masking& masking) {
    std::vector<std::pair<std::string_view, std::string>> named;  // original, masked
    for (const std::string& literal : formula_literals(cell.formula().text())) {
        auto found = masking.originals.find(literal);
        if (found && worth_looking_for(found->text)) named.emplace_back(found->text, masked_original(*found, masking));
    }
    if (named.empty()) return false;
    cell.clear_formula();
    if (cell.blank()) return true;
    std::string text(text_of(cell, masking.rendered));
    // Longer literals first, so that one inside another is not masked in pieces.
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [original, masked] : named)
        for (std::size_t at = text.find(original); at != std::string::npos; at = text.find(original, at + masked.size()))
            text.replace(at, original.size(), masked);
    cell.set_text_value(text);
    return true;
}

std::optional<Originals::Original> original_equal_to(const xlsx::Cell& cell, Masking& masking) {
    // Rendering a number is the costly part of looking at every other cell: only one an original may read as.
    if (cell.kind() == xlsx::ValueKind::Number && !masking.originals.may_be_number(cell.number())) return std::nullopt;
    auto found = masking.originals.find(text_of(cell, masking.rendered));
    if (!found || !worth_looking_for(found->text)) return std::nullopt;
    return found;
}

// Masks every cell outside the masked columns (and the header rows above
// them) whose value equals a masked original, and every formula that names
// one as a literal (it becomes its value, masked when that too is an original).
// Returns the cells masked per column.
std::map<std::uint32_t, std::size_t> mask_other_cells(xlsx::Worksheet& sheet, const std::vector<std::uint32_t>& by_column,
                                                      std::uint32_t header_rows, Masking& masking) {
    std::map<std::uint32_t, std::size_t> counts;
    const std::vector<xlsx::Row>& rows = sheet.rows();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const xlsx::Row& entry = rows[r];
        if (r + 1 < rows.size()) prefetch_lookups(rows[r + 1], by_column, false, masking.originals);
        xlsx::Row* row = nullptr;
        for (std::size_t i = 0; i < entry.cells.size(); ++i) {
            const xlsx::Cell& seen = entry.cells[i];
            if (entry.number > header_rows && mask_of(by_column, seen.col) != unplanned) continue;
            if (seen.blank() && !seen.has_formula()) continue;
            std::optional<Originals::Original> found;
            if (!seen.blank()) found = original_equal_to(seen, masking);
            if (!found && !seen.has_formula()) continue;
            // Only a row with something to mask is asked for as a change.
            if (!row) row = sheet.find_row(entry.number);
            xlsx::Cell& cell = row->cells[i];
            bool masked = false;
            if (found) {
                set_masked(cell, masked_original(*found, masking));
                masked = true;
            }
            if (!masked) masked = mask_formula_literals(cell, masking);
            if (masked) ++counts[cell.col];
        }
    }
    return counts;
}

// --- what the output leaves out ---------------------------------------------------

struct PartKind {
    std::string_view needle;  // in the lower-cased part name
    std::string_view label;
    std::string_view reason;  // why it is left out whatever it holds; empty: only when it holds an original
};

// The first that fits names a part; those with a reason hold copies of cell data by their nature.
constexpr PartKind part_kinds[] = {
    {"pivotcache", "数据透视表缓存", "保存着原始数据的副本"},
    {"pivottables/", "数据透视表", "其缓存已移除，没有缓存的数据透视表无法打开"},
    {"externallinks/", "外部链接缓存", "保存着其他工作簿单元格的副本"},
    {"querytables/", "查询表", "可能保存着原始数据的副本"},
    {"tables/", "表格定义", "列标题与计算列的缓存可能保存着原始值"},
    {"customxml/", "自定义 XML", "可能保存着原始数据的副本"},
    {"docprops/", "文档属性", "作者、最后修改者、公司等信息已清空"},
    {"threadedcomments", "批注", ""},
    {"comments", "批注", ""},
    {"vmldrawing", "批注的图形", ""},
    {"persons/", "批注作者", ""},
    {"charts/", "图表", ""},
    {"drawings/", "图形", ""},
    {"media/", "图片", ""},
    {"embeddings/", "嵌入对象", ""},
};

constexpr std::string_view holds_original = "含有已脱敏的原始值";
constexpr std::string_view comment_reason = "所在工作表有已脱敏的单元格，批注可能含有原始值";
constexpr std::string_view literal_reason = "名称的公式含有常量值";

const PartKind* kind_of_part(std::string_view part) {
    const std::string lower = folded(std::string(part));
    for (const PartKind& kind : part_kinds)
        if (lower.find(kind.needle) != std::string::npos) return &kind;
    return nullptr;
}

// Whether a defined name's formula holds a value of its own rather than only
// references ("Sheet1!$A$1:$C$9" holds none; "\"张三\"", "0.17" and {1,2} do).
bool holds_literal(std::string_view formula) {
    std::string bare;  // without quoted sheet names
    for (std::size_t i = 0; i < formula.size(); ++i) {
        if (formula[i] != '\'') {
            bare += formula[i];
            continue;
        }
        for (++i; i < formula.size(); ++i)
            if (formula[i] == '\'' && !(i + 1 < formula.size() && formula[++i] == '\'')) break;
        bare += 'S';
        if (i < formula.size()) bare += formula[i];
    }
    if (bare.find_first_of("\"{") != std::string::npos) return true;
    for (std::size_t i = 0; i < bare.size(); ++i) {
        if (bare[i] < '0' || bare[i] > '9') continue;
        const char before = i == 0 ? ' ' : bare[i - 1];
        const bool in_reference = (before >= 'A' && before <= 'Z') || (before >= 'a' && before <= 'z') ||
                                  (before >= '0' && before <= '9') || std::string_view("$!:_.").find(before) != std::string_view::npos;
        if (!in_reference) return true;
    }
    return false;
}

bool defined_names_hold_literal(std::string_view xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size())) return true;
    pugi::xml_node root = doc.document_element();
    auto literal = [](const pugi::xml_node& name) { return holds_literal(name.child_value()); };
    if (std::string_view(root.name()).ends_with("definedName")) return literal(root);
    for (pugi::xml_node name : root.children())
        if (name.type() == pugi::node_element && literal(name)) return true;
    return false;
}

// What the masked copy may carry of the input: parts holding copies of cell
// data by their nature never; comments never where cells were masked; the
// rest unless it still holds an original.
std::optional<std::string> refusal(const xlsx::CarriedItem& item, const std::set<std::string, std::less<>>& masked_sheets,
                                   const OriginalSearch& search) {
    using Kind = xlsx::CarriedItem::Kind;
    if (item.kind == Kind::Part) {
        if (const PartKind* kind = kind_of_part(item.name)) {
            if (!kind->reason.empty()) return std::string(kind->reason);
            if ((kind->label == "批注" || kind->label == "批注的图形") && masked_sheets.contains(item.sheet))
                return std::string(comment_reason);
        }
    }
    if (item.kind == Kind::WorkbookElement && item.name.starts_with("definedNames") &&
        defined_names_hold_literal(item.text)) {
        return std::string(literal_reason);
    }
    if (search.found_in(item.text)) return std::string(holds_original);
    return std::nullopt;
}

std::string_view element_label(std::string_view name) {
    static const std::map<std::string_view, std::string_view> labels{
        {"definedNames", "定义的名称"},       {"hyperlinks", "超链接"},          {"conditionalFormatting", "条件格式"},
        {"dataValidations", "数据验证"},      {"legacyDrawing", "批注的图形"},   {"drawing", "图形"},
        {"tableParts", "表格"},               {"headerFooter", "页眉页脚"},     {"externalReferences", "外部链接"},
        {"pivotCaches", "数据透视表缓存"},    {"autoFilter", "筛选"},           {"sheetViews", "视图"},
    };
    const std::string_view outer = name.substr(0, name.find('/'));
    auto found = labels.find(outer);
    return found == labels.end() ? name : found->second;
}

std::vector<LeftOut> left_out_of(const std::vector<xlsx::LeftOutItem>& items, const std::string& file) {
    using Kind = xlsx::CarriedItem::Kind;
    using Why = xlsx::LeftOutItem::Why;
    std::vector<LeftOut> out;
    for (const auto& item : items) {
        std::string reason = item.why == Why::Refused      ? item.reason
                             : item.why == Why::Unreadable ? std::string("无法读取，不能确认其中没有原始值")
                             : item.kind == Kind::Part && !item.reason.empty()
                                 ? fmt::format("它引用的部分（{}）未保留", item.reason)
                                 : std::string("它引用的部分未保留");
        std::string part;
        switch (item.kind) {
        case Kind::Part:
            if (const PartKind* kind = kind_of_part(item.name)) part = fmt::format("{}（{}）", kind->label, item.name);
            else part = item.name;
            break;
        case Kind::Relationship:
            part = item.sheet.empty() ? fmt::format("链接（{}）", item.name.empty() ? "文件" : item.name)
                                      : fmt::format("工作表“{}”的链接", item.sheet);
            break;
        case Kind::WorkbookElement: {
            const std::string_view label = element_label(item.name);
            part = label == item.name ? fmt::format("工作簿设置 {}", item.name) : std::string(label);
            break;
        }
        case Kind::SheetElement:
            part = fmt::format("工作表“{}”的{}", item.sheet, element_label(item.name));
            break;
        }
        out.push_back({file, std::move(part), std::move(reason)});
    }
    return out;
}

// --- the run ---------------------------------------------------------------------------

struct MaskedBook {
    std::size_t columns = 0;
    std::vector<LeftOut> left_out;
};

// Masks the book in place and vets what it carries of its file. The table of
// originals and the search over it are let go before the copy is written,
// when the memory is needed most.
Result<MaskedBook> mask_book(const Input& input, xlsx::Workbook& book, const fs::path& source,
                             const std::string& file, const PseudonymKey& key, Outcome& outcome) {
    MaskedBook masked;
    std::vector<std::map<std::uint32_t, Mask>> plans;
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        auto plan = plan_sheet(input, *book.sheet(i), file);
        if (!plan) return std::unexpected(common::within(plan.error(), source, "choosing the columns to mask"));
        plans.push_back(std::move(*plan));
    }
    Masking masking{key, {}, {}, {}, {}};
    std::vector<std::vector<std::uint32_t>> masks_by_column;
    std::size_t most_originals = 0;
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        masks_by_column.push_back(number_masks(plans[i], masking));
        most_originals += planned_cells(*book.sheet(i), masks_by_column.back(), input.header_rows);
    }
    masking.originals.reserve(most_originals);

    std::set<std::string, std::less<>> masked_sheets;
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        xlsx::Worksheet& sheet = *book.sheet(i);
        const auto counts = mask_columns(sheet, masks_by_column[i], input.header_rows, masking);
        for (const auto& [column, mask] : plans[i]) {
            outcome.columns.push_back({file, sheet.name(), column_title(sheet, column, input.header_rows),
                                       mask_label(mask), counts[column]});
            ++masked.columns;
            if (counts[column] > 0) masked_sheets.insert(sheet.name());
        }
    }
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        xlsx::Worksheet& sheet = *book.sheet(i);
        for (const auto& [column, cells] : mask_other_cells(sheet, masks_by_column[i], input.header_rows, masking)) {
            outcome.columns.push_back({file, sheet.name(), xlsx::column_letters(column), other_cells_label, cells});
            masked_sheets.insert(sheet.name());
        }
    }

    OriginalSearch search;
    search.reserve(masking.originals.size());
    for (std::size_t i = 0; i < masking.originals.size(); ++i)
        if (const std::string_view original = masking.originals[i].text; worth_looking_for(original)) search.add(original);
    masking.originals.keep_only_texts();
    masked.left_out = left_out_of(xlsx::keep_vetted_content(book, [&](const xlsx::CarriedItem& item) {
                                      return refusal(item, masked_sheets, search);
                                  }),
                                  file);
    return masked;
}

Result<void> mask_file(const Input& input, const fs::path& source, const PseudonymKey& key, Outcome& outcome) {
    const std::string file = to_utf8(source.filename());
    auto book = xlsx::Workbook::read(source);
    if (!book) return common::read_failed(source, book, fmt::format("mask {} failed", file));
    if (auto checked = check_rule_sheets(input, *book, source); !checked) return checked;

    common::pass_on_read_warnings(*book, source, [&](std::string line) { outcome.warnings.push_back(std::move(line)); });
    auto masked = mask_book(input, *book, source, file, key, outcome);
    if (!masked) return std::unexpected(masked.error());
    const std::size_t masked_columns = masked->columns;
    auto& left_out = masked->left_out;

    if (masked_columns == 0) outcome.warnings.push_back(fmt::format("{}: no column to mask was found", file));

    const fs::path output = output_path(input, source);
    if (auto written = book->write(output); !written) {
        return common::write_failed(output, written, fmt::format("mask {} failed", file));
    }
    TLOG_INFO(log_target, "{}: {} columns masked, written to {}", file, masked_columns, to_utf8(output));
    outcome.outputs.push_back(output);
    for (auto& entry : left_out) outcome.left_out.push_back(std::move(entry));
    return {};
}

}  // namespace

fs::path output_path(const Input& input, const fs::path& source) {
    return input.output_folder / utils::xlsx::path::from_utf8(to_utf8(source.stem()) + input.suffix + ".xlsx");
}

Result<Outcome> run(const Input& input, const Progress& progress) {
    if (auto checked = check_input(input); !checked) return std::unexpected(checked.error());
    auto key = input.key_file ? PseudonymKey::from_file(*input.key_file) : PseudonymKey::random();
    if (!key) return std::unexpected(key.error());
    std::error_code error;
    fs::create_directories(input.output_folder, error);
    if (!fs::is_directory(input.output_folder, error)) {
        return std::unexpected(
            Report(fmt::format("cannot make the output folder {}", to_utf8(input.output_folder))));
    }

    Outcome outcome;
    if (progress) progress(0, input.sources.size());
    for (std::size_t i = 0; i < input.sources.size(); ++i) {
        // Each copy is whole once written; a stop ends the run before the next,
        // and says which copies are there.
        if (progress.stop_requested()) {
            if (i == 0) return std::unexpected(common::stopped());
            return std::unexpected(common::stopped(fmt::format(stopped_after_line, i)));
        }
        if (auto masked = mask_file(input, input.sources[i], *key, outcome); !masked) {
            return std::unexpected(masked.error());
        }
        if (progress) progress(i + 1, input.sources.size());
    }
    outcome.report = input.output_folder / utils::xlsx::path::from_utf8(report_file_name);
    if (auto written = write_report(outcome, outcome.report); !written) return std::unexpected(written.error());
    return outcome;
}

}  // namespace talvorlib::logic::data_mask::handle
