#pragma once
// Paths arrive as UTF-8 text (from dialogs, configurations and the command
// line); on Windows a plain narrow string would be read in the ANSI code page
// and lose Chinese file names. The program and the libraries share one
// conversion, core_utils' (the workbook layer, which links nothing of ours,
// keeps its own); these are its names in the program.

#include <core_utils/utf8_path.hpp>

namespace talvorlib::utils::xlsx::path {

using core_utils::utf8_path::from_utf8;
using core_utils::utf8_path::to_utf8;

}  // namespace talvorlib::utils::xlsx::path
