#pragma once
// The property both fuzz targets check: a workbook the layer accepts can be
// rendered, written unchanged, written with a sheet added and one removed, and
// written with every sheet rewritten; each output reads back with the same
// values, and every XML part we wrote (any part not copied byte for byte from
// the input) is well-formed to expat. A violation aborts with what differs.

#include <string>
#include <string_view>

namespace xlsx {
class Workbook;
}

namespace talvor_fuzz {

void check_workbook_bytes(std::string_view bytes);

// A workbook built in memory is written and must read back with the same
// values, its parts well-formed to expat; `how` names the case in a violation.
void check_built_workbook(xlsx::Workbook& book, const std::string& how);

}  // namespace talvor_fuzz
