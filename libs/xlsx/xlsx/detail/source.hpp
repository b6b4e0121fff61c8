#pragma once
// What the reader keeps of the file a workbook came from, so the writer can
// hand back untouched parts as they were. Internal to the xlsx library.

#include <cstdint>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include <xlsx/detail/package.hpp>

#include <xlsx/workbook.hpp>
#include <xlsx/worksheet.hpp>

namespace xlsx::detail {

// One child element of a part's root, kept as its exact bytes.
struct XmlChild {
    std::string local_name;
    std::string xml;
};

// A part's XML split at its root: the declaration and root start tag, the
// children, and the end tag. Enough to re-emit the part with some children
// replaced and every other byte unchanged.
struct SplitXml {
    std::string head;  // from the first byte through the root start tag
    std::vector<XmlChild> children;
    std::string tail;  // the root end tag and anything after it
    std::string prefix;  // "x:" when the root element is written with a prefix
};

struct SheetSource {
    std::string part_name;   // "xl/worksheets/sheet1.xml"
    std::string rel_id;      // r:id of the sheet in the workbook
    std::uint32_t sheet_id = 0;
    Visibility visibility = Visibility::Visible;  // as the workbook part said
    bool worksheet = true;  // false for chart and dialog sheets, kept as parts
    // The part as stored in the file, copied as it is while the sheet is
    // unchanged; `original` holds it inflated when it could not be kept stored.
    // Both are let go once the sheet changes (Worksheet::touch), since a changed
    // sheet is written from its cells.
    std::optional<StoredEntry> stored;
    std::string original;
    std::uint64_t inflated_size = 0;  // of the part as read: the size to expect when writing it anew
    SplitXml split;          // `original` split, modelled children left empty
};

struct Part {
    std::string name;
    std::optional<StoredEntry> stored;  // as stored in the file, when its method allows copying
    std::string bytes;                  // inflated otherwise
};

struct Relationship {
    std::string id;
    std::string type;
    std::string target;
    std::string target_mode;
    bool operator==(const Relationship&) const = default;
};

struct ContentTypeDefault {
    std::string extension;
    std::string content_type;
    bool operator==(const ContentTypeDefault&) const = default;
    auto operator<=>(const ContentTypeDefault&) const = default;
};

struct ContentTypeOverride {
    std::string part_name;  // without the leading '/'
    std::string content_type;
    bool operator==(const ContentTypeOverride&) const = default;
    auto operator<=>(const ContentTypeOverride&) const = default;
};

struct WorkbookSource {
    bool strict = false;
    // Every part not held by a model below, in archive order.
    std::vector<Part> parts;
    std::vector<ContentTypeDefault> content_defaults;
    std::vector<ContentTypeOverride> content_overrides;
    std::string content_types_original;

    std::string workbook_part;  // "xl/workbook.xml"
    std::string workbook_original;
    SplitXml workbook_split;
    std::string workbook_rels_part;  // "xl/_rels/workbook.xml.rels"
    std::vector<Relationship> workbook_rels;
    std::string workbook_rels_original;  // empty when the file had none

    std::string styles_part;  // empty when the file had none
    std::string styles_original;
    SplitXml styles_split;
    std::vector<std::uint32_t> xf_parent_ids;  // xfId of each cellXfs entry as read
    std::vector<Style> named_styles;  // the cellStyleXfs entries, which cellStyles and xfId point at

    std::string shared_strings_part;  // empty when the file had none
    std::string shared_strings_original;  // the part as read
    // The <sst> start tag; both 0 when the part had no root (an empty part),
    // which is then written anew rather than kept.
    std::size_t shared_strings_root_begin = 0, shared_strings_root_end = 0;
    std::size_t shared_strings_items_begin = 0, shared_strings_items_end = 0;  // the <si> elements
    std::string shared_strings_prefix;
    std::uint32_t shared_strings_count = 0;
};

// A sheet's default row height as a file gives it, when a spreadsheet program
// takes it: more than zero and at most 409.5 points, Excel's highest row. Any
// other is read as none, so it is never written for a program to repair.
inline std::optional<double> default_row_height_taken(double points) {
    if (!(points > 0 && points <= 409.5)) return std::nullopt;
    return points;
}

// Reader and writer reach into the sheets' and workbooks' private state here.
struct SheetAccess {
    static std::vector<Row>& rows(Worksheet& s) { return s.m_rows; }
    static std::vector<ColumnEntry>& columns(Worksheet& s) { return s.m_columns; }
    static std::vector<MergedRange>& merges(Worksheet& s) { return s.m_merged_ranges; }
    static std::string& name(Worksheet& s) { return s.m_name; }
    static Visibility& visibility(Worksheet& s) { return s.m_visibility; }
    static std::optional<double>& default_row_height(Worksheet& s) { return s.m_default_row_height; }
    static std::shared_ptr<const SheetSource>& source(Worksheet& s) { return s.m_source; }
    static const std::shared_ptr<const SheetSource>& source(const Worksheet& s) { return s.m_source; }
    static bool& modified(Worksheet& s) { return s.m_modified; }
    static bool modified(const Worksheet& s) { return s.m_modified; }
    static bool& has_formulas(Worksheet& s) { return s.m_has_formulas; }
    // Marks the sheet changed, letting go of its part as read.
    static void touch(Worksheet& s) { s.touch(); }
};

struct WorkbookAccess {
    static Workbook make() { return Workbook(); }
    static std::vector<std::unique_ptr<Worksheet>>& sheets(Workbook& b) { return b.m_sheets; }
    static std::vector<Style>& styles(Workbook& b) { return b.m_styles; }
    static const std::vector<Style>& styles(const Workbook& b) { return b.m_styles; }
    static std::unordered_map<Style, StyleId>& style_ids(Workbook& b) { return b.m_style_ids; }
    static bool& date1904(Workbook& b) { return b.m_date1904; }
    static bool& structure_modified(Workbook& b) { return b.m_structure_modified; }
    static bool structure_modified(const Workbook& b) { return b.m_structure_modified; }
    static std::size_t& original_style_count(Workbook& b) { return b.m_original_style_count; }
    static std::size_t original_style_count(const Workbook& b) { return b.m_original_style_count; }
    static std::unique_ptr<WorkbookSource>& source(Workbook& b) { return b.m_source; }
    static const WorkbookSource* source(const Workbook& b) { return b.m_source.get(); }
    static std::vector<ReadWarning>& warnings(Workbook& b) { return b.m_warnings; }
};

}  // namespace xlsx::detail
