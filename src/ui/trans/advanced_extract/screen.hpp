#pragma once
// What the join mode's rule step shows and remembers between frames, apart
// from the engine's input (logic::advanced_extract::Config): the checklist of
// sheets and their tasks, the sheet being worked on and its preview. The rule
// step owns it; the engine never sees it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>

#include <checklist/state.hpp>
#include <tsl/ordered_map.h>

#include "ui/trans/preview/table_data.hpp"

namespace talvorlib::ui::trans::advanced_extract::steps {

struct JoinScreen {
    JoinScreen() { preview::apply_preview_settings(table); }

    // The files the checklist and the preview were made for: another choice
    // of files starts the screen over.
    tsl::ordered_map<std::string, std::filesystem::path> files;
    // The sheet being worked on, in which the user picks the columns.
    preview::PreviewTable table;
    // The key column just chosen for the current sheet ("C1"), empty when none.
    std::string key_column;
    // One item per input book, with its two tasks (key column, data columns).
    ::checklist::state::CheckListState checklist;
    // Slugs whose sheet has been read into the preview table (or tried and
    // failed: a file that cannot be read is not read again every frame).
    std::unordered_set<std::string> loaded;
    // The line shown under the preview of the current sheet: why it could not
    // be read, or that it was cut; empty when there is nothing to say.
    std::string preview_notice;
    // Position in the input files of the sheet the user is working on.
    std::size_t current_sheet = 0;
    // Header rows the user chose, 0 to 5.
    std::uint8_t header_count = 0;
};

}  // namespace talvorlib::ui::trans::advanced_extract::steps
