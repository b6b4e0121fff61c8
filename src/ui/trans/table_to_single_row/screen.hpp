#pragma once
// What the table-to-row rule step shows and remembers between frames, apart
// from the engine's input (logic::table_to_single_row::Config): the preview
// of the first form, on which the user picks cells. The engine never sees it.

#include <filesystem>
#include <string>
#include <vector>

#include "ui/trans/preview/table_data.hpp"

namespace talvorlib::ui::trans::table_to_single_row::steps {

struct FormScreen {
    FormScreen() { preview::apply_preview_settings(table); }

    // The first form's sheet; empty until the rule step reads it.
    preview::PreviewTable table;
    // The files the preview was read under: other files read it again.
    std::vector<std::filesystem::path> files;
    // The first form's sheet is in the table.
    bool loaded = false;
    // Why the first file could not be previewed; empty when it was, or has
    // not been tried. Kept so the file is not read again every frame.
    std::string preview_problem;
    // How much of the first file's sheet the preview shows.
    preview::PreviewExtent preview_extent;
};

}  // namespace talvorlib::ui::trans::table_to_single_row::steps
