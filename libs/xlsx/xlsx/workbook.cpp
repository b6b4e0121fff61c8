/*
 * Holds a workbook's sheets, each owned through a unique_ptr so that pointers handed out stay
 * valid as sheets are added, and its styles in a vector indexed by StyleId, alongside a map from
 * each style to its id. When a workbook came from a file, m_source and each sheet's own source
 * keep the content the model does not represent, which unmodelled_content reports and
 * forget_source drops. Every change to the sheet list or the 1904 date setting sets
 * m_structure_modified.
 */
#include <xlsx/workbook.hpp>

#include <algorithm>
#include <iterator>

#include <xlsx/detail/source.hpp>

namespace xlsx {

Workbook::Workbook() = default;
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

// The default style is pushed first and mapped to id 0, so it is the style that style() falls back
// to, and interning an equal style gives 0 again.
Workbook Workbook::create() {
    Workbook book;
    book.m_sheets.push_back(std::make_unique<Worksheet>("Sheet1"));
    book.m_styles.push_back(default_style());
    book.m_style_ids.emplace(book.m_styles.front(), 0);
    return book;
}

// Lists, by name, what a save from the model would leave out: every source part, workbook elements
// that are neither written nor empty, sheets whose source has no worksheet, and sheet children
// that still hold bytes. A workbook without a source gives an empty result.
UnmodelledContent Workbook::unmodelled_content() const {
    UnmodelledContent content;
    if (!m_source) return content;
    for (const auto& part : m_source->parts) content.parts.push_back(part.name);
    // Written from the model, or settings that hold no cell data.
    static constexpr std::string_view written[] = {"sheets", "workbookPr", "bookViews", "fileVersion", "calcPr"};
    for (const auto& child : m_source->workbook_split.children) {
        // An empty element ("<definedNames/>") holds nothing to leave out.
        const bool empty = child.xml.ends_with("/>") && child.xml.find('>') + 1 == child.xml.size();
        if (!empty && std::find(std::begin(written), std::end(written), child.local_name) == std::end(written))
            content.workbook_elements.push_back(child.local_name);
    }
    for (const auto& sheet : m_sheets) {
        const auto& source = detail::SheetAccess::source(*sheet);
        if (!source) continue;
        if (!source->worksheet) {
            content.sheets_without_cells.push_back(sheet->name());
            continue;
        }
        UnmodelledContent::SheetElements elements{sheet->name(), {}};
        // Modelled children are kept in the split with no bytes.
        for (const auto& child : source->split.children)
            if (!child.xml.empty()) elements.elements.push_back(child.local_name);
        if (!elements.elements.empty()) content.sheets.push_back(std::move(elements));
    }
    return content;
}

// Sheets that have a source but no worksheet are dropped, since they hold no cells the model could
// write. The rest lose their source and are marked modified so they are written from the model. A
// lone "Sheet1" is added if nothing remains, so the workbook never ends up with no sheets.
void Workbook::forget_source() {
    std::vector<std::unique_ptr<Worksheet>> kept;
    for (auto& sheet : m_sheets) {
        auto& source = detail::SheetAccess::source(*sheet);
        if (source && !source->worksheet) continue;
        source.reset();
        detail::SheetAccess::modified(*sheet) = true;
        kept.push_back(std::move(sheet));
    }
    if (kept.empty()) kept.push_back(std::make_unique<Worksheet>("Sheet1"));
    m_sheets = std::move(kept);
    m_source.reset();
    m_structure_modified = true;
}

// An out-of-range index gives nullptr rather than failing.
Worksheet* Workbook::sheet(std::size_t index) { return index < m_sheets.size() ? m_sheets[index].get() : nullptr; }
const Worksheet* Workbook::sheet(std::size_t index) const {
    return index < m_sheets.size() ? m_sheets[index].get() : nullptr;
}

std::optional<std::size_t> Workbook::sheet_index(std::string_view name) const {
    for (std::size_t i = 0; i < m_sheets.size(); ++i)
        if (m_sheets[i]->name() == name) return i;
    return std::nullopt;
}

Worksheet* Workbook::find_sheet(std::string_view name) {
    auto index = sheet_index(name);
    return index ? m_sheets[*index].get() : nullptr;
}
const Worksheet* Workbook::find_sheet(std::string_view name) const {
    auto index = sheet_index(name);
    return index ? m_sheets[*index].get() : nullptr;
}

std::vector<std::string> Workbook::sheet_names() const {
    std::vector<std::string> names;
    for (const auto& sheet : m_sheets) names.push_back(sheet->name());
    return names;
}

namespace {

std::string fold_case(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Characters as Excel counts them: UTF-16 code units.
std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

}  // namespace

// An exact duplicate is rejected first with its own message. The later case-folded loop therefore
// only catches names that differ in letter case. fold_case folds ASCII letters only, so names that
// differ only in the case of non-ASCII letters pass.
std::expected<void, Error> Workbook::check_sheet_name(std::string_view name) const {
    if (sheet_index(name)) return std::unexpected(Error("name duplicate."));
    std::string quoted = "sheet name \"" + std::string(name) + "\"";
    if (name.empty()) return std::unexpected(Error("a sheet name cannot be empty"));
    if (utf16_length(name) > 31) return std::unexpected(Error(quoted + " is longer than 31 characters"));
    if (name.find_first_of(":\\/?*[]") != std::string_view::npos)
        return std::unexpected(Error(quoted + " contains one of the characters : \\ / ? * [ ]"));
    if (name.front() == '\'' || name.back() == '\'')
        return std::unexpected(Error(quoted + " starts or ends with an apostrophe"));
    if (fold_case(name) == "history") return std::unexpected(Error(quoted + " is reserved by Excel"));
    std::string folded = fold_case(name);
    for (const auto& sheet : m_sheets)
        if (fold_case(sheet->name()) == folded)
            return std::unexpected(Error(quoted + " differs from the existing sheet \"" + sheet->name() +
                                         "\" only in letter case, which Excel does not allow"));
    return {};
}

std::expected<Worksheet*, Error> Workbook::add_sheet(std::string name) {
    if (auto ok = check_sheet_name(name); !ok) return std::unexpected(ok.error());
    m_sheets.push_back(std::make_unique<Worksheet>(std::move(name)));
    m_structure_modified = true;
    return m_sheets.back().get();
}

// The name is checked before anything is copied, so a rejected name leaves the workbook unchanged.
std::expected<Worksheet*, Error> Workbook::add_sheet_copy(const Worksheet& sheet, std::string name) {
    if (auto ok = check_sheet_name(name); !ok) return std::unexpected(ok.error());
    auto copy = std::make_unique<Worksheet>(sheet);
    detail::SheetAccess::name(*copy) = std::move(name);
    // The copy's unmodelled content belongs to the part it came from.
    detail::SheetAccess::source(*copy).reset();
    detail::SheetAccess::modified(*copy) = true;
    m_sheets.push_back(std::move(copy));
    m_structure_modified = true;
    return m_sheets.back().get();
}

// Erasing destroys the sheet, and any pointer to it returned by add_sheet or sheet() dangles from
// then on.
bool Workbook::remove_sheet(std::size_t index) {
    if (index >= m_sheets.size()) return false;
    m_sheets.erase(m_sheets.begin() + static_cast<std::ptrdiff_t>(index));
    m_structure_modified = true;
    return true;
}

// Setting the value it already has does not mark the structure as modified.
void Workbook::set_date1904(bool value) {
    if (value == m_date1904) return;
    m_date1904 = value;
    m_structure_modified = true;
}

const Style& Workbook::style(StyleId id) const { return id < m_styles.size() ? m_styles[id] : m_styles.front(); }

// try_emplace proposes the next free id and the style is appended only when it is new, so equal
// styles share one id. With only the default style present, a new style gets 1, and interning it
// again returns 1.
StyleId Workbook::intern_style(const Style& style) {
    auto [it, added] = m_style_ids.try_emplace(style, static_cast<StyleId>(m_styles.size()));
    if (added) m_styles.push_back(style);
    return it->second;
}

}  // namespace xlsx
