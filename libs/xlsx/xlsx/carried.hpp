#pragma once
// Vetting what a workbook read from a file carries into a copy written back:
// every part kept as read, every relationship, and every element of the
// workbook part and of the sheets that the model does not write itself.
//
//   auto left_out = xlsx::keep_vetted_content(book, [&](const xlsx::CarriedItem& item)
//       -> std::optional<std::string> { return holds_secret(item.text) ? "secret" : std::nullopt; });
//
// What the vet refuses is left out of every later write, and with it whatever
// would point at nothing without it, so the copy opens without repair: a
// relationship to a part left out goes; a part whose relationship went goes
// too (a drawing whose chart is gone), except the workbook and its sheets,
// which lose only the elements naming that relationship (a hyperlink, the
// legacyDrawing of comments, a pivotCache). An element refused whole is tried
// child by child (one definedName, one hyperlink), so the rest of it stays.
// Afterwards every sheet is written from its cells, so the shared strings hold
// only what the cells hold.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <xlsx/workbook.hpp>

namespace xlsx {

struct CarriedItem {
    enum class Kind {
        Part,             // name: the part; text: its bytes, inflated
        Relationship,     // name: the part whose relationships hold it ("" for the package's); text: its target
        WorkbookElement,  // name: the element's local name ("definedNames", or "definedNames/definedName"); text: its XML
        SheetElement,     // the same, of the sheet `sheet`
    };
    Kind kind = Kind::Part;
    std::string_view name;
    // SheetElement: the sheet. Part and Relationship: the sheet whose
    // relationships point at the part (or hold the relationship), if any.
    std::string_view sheet;
    std::string_view text;
};

struct LeftOutItem {
    enum class Why {
        Refused,     // the vet's reason is in `reason`
        Unreadable,  // the part could not be inflated, so it could not be vetted
        Depends,     // it pointed at what was left out, named in `reason`
    };
    CarriedItem::Kind kind = CarriedItem::Kind::Part;
    std::string name;
    std::string sheet;
    Why why = Why::Refused;
    std::string reason;
};

// Returns a reason to leave the item out, or nothing to keep it.
using CarriedVet = std::function<std::optional<std::string>(const CarriedItem&)>;

// Vets everything `book` carries from the file it was read from (nothing for a
// created workbook) and leaves out what the vet refuses, as described above.
// Chart sheets whose part is left out are removed from the workbook.
std::vector<LeftOutItem> keep_vetted_content(Workbook& book, const CarriedVet& vet);

}  // namespace xlsx
