#pragma once
// The property both fuzz targets check: a workbook the layer accepts can be
// rendered, written unchanged, written with a sheet added and one removed, and
// written with every sheet rewritten; each output reads back with the same
// values, and every XML part we wrote (any part not copied byte for byte from
// the input) is well-formed to expat. A violation aborts with what differs.

#include <string_view>

namespace talvor_fuzz {

void check_workbook_bytes(std::string_view bytes);

}  // namespace talvor_fuzz
