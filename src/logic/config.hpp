#pragma once
// The conversion context: the one value the steps of a wizard share. Each
// step reads what earlier steps chose and adds its own choices; the
// processing step hands it to the mode's engine.
//
// MyApp keeps a pristine value per mode (AppConfig::from) and the wizard owns
// a deep copy of it. A step must first check that it holds its own mode's
// alternative.

#include <filesystem>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "defs/config.hpp"
#include "logic/advanced_extract/config.hpp"
#include "logic/data_mask/handle.hpp"
#include "logic/multi_to_single_book/handle.hpp"
#include "logic/table_to_single_row/config.hpp"
#include "logic/text_to_table/handle.hpp"

namespace talvorlib::logic::config {

// What the two stacking modes collect: the source workbooks in the order the
// dialog returned them, and the workbook to write.
struct StackingFiles {
    std::vector<std::filesystem::path> input_files;
    std::filesystem::path output_file;

    bool operator==(const StackingFiles&) const = default;
};

// Alike but distinct, so that a step of one stacking mode never accepts the
// other mode's context.
struct MultiToSingleBook : StackingFiles {
    // How the sheets are stacked: header rows, matched columns, name columns, ...
    multi_to_single_book::handle::Options options;

    bool operator==(const MultiToSingleBook&) const = default;
};
struct MultiToSingleSheet : StackingFiles {};

// The rule-based modes collect their engines' input: the files, the output and
// the rules (the same values a rules file gives talvor-cli). The preview the
// user picks on, and for the join its checklist, are screen state and live
// with the pages.
using TableToSingleRow = table_to_single_row::config::Config;
using AdvancedExtract = advanced_extract::config::Config;
// "文本转表格" collects the engine's input itself: the files, the output and
// the reading settings, unset where the reader is to detect them. Its preview
// is screen state and lives with its pages.
using TextToTable = text_to_table::handle::Input;
// "数据脱敏" collects the engine's input too: the rules are those the rules
// page makes from its choices; the preview stays with the page.
using DataMask = data_mask::handle::Input;

class AppConfig {
public:
    // Pages without a conversion (information pages and the modes still being built).
    struct None {
        bool operator==(const None&) const = default;
    };
    using Variant =
        std::variant<None, MultiToSingleBook, MultiToSingleSheet, TableToSingleRow, AdvancedExtract, TextToTable,
                     DataMask>;

    AppConfig() = default;
    template <class Alternative>
        requires(!std::is_same_v<std::remove_cvref_t<Alternative>, AppConfig>)
    explicit AppConfig(Alternative alternative) : m_value(std::move(alternative)) {}

    // The initial context of a page: the mode's alternative with nothing
    // chosen yet, or None for a page without a conversion.
    static AppConfig from(defs::config::PageID page);

    template <class Alternative>
    bool is() const {
        return std::holds_alternative<Alternative>(m_value);
    }
    // The alternative when the context holds it, else nullptr.
    template <class Alternative>
    Alternative* get_if() {
        return std::get_if<Alternative>(&m_value);
    }
    template <class Alternative>
    const Alternative* get_if() const {
        return std::get_if<Alternative>(&m_value);
    }

    const Variant& value() const { return m_value; }
    Variant& value() { return m_value; }

private:
    Variant m_value;
};

}  // namespace talvorlib::logic::config
