#pragma once
// What the window shows before a run: the first rows of the first file, and,
// with columns matched by header, which file has which output column.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "defs/error.hpp"
#include "logic/multi_to_single_book/handle.hpp"

namespace talvorlib::logic::multi_to_single_book::preview {

struct StackPreview {
    // The first chosen sheet of the first file, its first rows as text.
    std::vector<std::vector<std::string>> head;
    // With columns matched: each file's name, the output columns as users read
    // their keys, and has[file][column].
    std::vector<std::string> files;
    std::vector<std::string> columns;
    std::vector<std::vector<bool>> has;
};

// Reads the files as a run with `options` would take them. A file that cannot
// be read fails the preview with its name.
defs::error::Result<StackPreview> make_preview(std::span<const std::filesystem::path> files,
                                               const handle::Options& options, std::size_t head_rows = 8,
                                               std::size_t head_cols = 12);

}  // namespace talvorlib::logic::multi_to_single_book::preview
