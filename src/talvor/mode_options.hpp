#pragma once
// The options of each mode the program remembers between starts, kept in
// settings.ini beside the dialogs' folders: the stacking options of
// "多薄提取为单薄", how "文本转表格" reads its files, the header rows and file
// name suffix of "数据脱敏". They are read when the program starts and written
// when a run starts, so the next start offers what was last run.
//
// A value the file holds that the mode would not accept (a header row count
// beyond what the page offers, an unknown encoding, a suffix no file name can
// hold) is not applied: the default stays and a log line says which entry was
// left out and why.

#include <cstdint>
#include <string>

#include <xlsx/text_table.hpp>

#include "logic/config.hpp"
#include "logic/data_mask/handle.hpp"
#include "logic/multi_to_single_book/handle.hpp"
#include "logic/text_to_table/handle.hpp"
#include "talvor/settings.hpp"

namespace talvor::mode_options {

// Header rows the pages of "文本转表格" and "数据脱敏" offer (0 to 5).
inline constexpr std::uint32_t max_listed_header_rows = 5;

struct TextOptions {
    xlsx::TextTableOptions reading;  // unset: detected per file
    bool one_sheet = false;
    std::string source_column = talvorlib::logic::text_to_table::handle::default_source_column;

    bool operator==(const TextOptions&) const = default;
};

struct MaskOptions {
    std::uint32_t header_rows = 1;
    std::string suffix = talvorlib::logic::data_mask::handle::default_suffix;

    bool operator==(const MaskOptions&) const = default;
};

struct ModeOptions {
    talvorlib::logic::multi_to_single_book::handle::Options book;
    TextOptions text;
    MaskOptions mask;

    bool operator==(const ModeOptions&) const = default;
};

// The options the settings hold; the defaults where they hold none or a bad value.
ModeOptions read(const settings::Settings& settings);
// Puts every option into `settings` (not saved here).
void write(const ModeOptions& options, settings::Settings& settings);

// The options of the mode `config` is for, taken into `options`; false when
// that mode has none remembered.
bool take(const talvorlib::logic::config::AppConfig& config, ModeOptions& options);
// The remembered options into a mode's fresh context; a mode without any is left alone.
void apply(const ModeOptions& options, talvorlib::logic::config::AppConfig& config);

}  // namespace talvor::mode_options
