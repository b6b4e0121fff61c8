#pragma once
// Checks that bytes are a font ImGui can build an atlas from, before ImGui
// sees them: stb_truetype, which ImGui builds with, trusts the offsets in a
// font file, so a text file or a cut-off .ttc given as the font would make it
// read past the data or stop the program inside ImGui.

#include <expected>
#include <span>
#include <string>

namespace ui_kit::fonts {

// The first face of a TrueType/OpenType font or collection: the collection
// header, the face's table directory, every table lying inside the data and
// the tables the atlas needs (cmap, head, hhea, hmtx and glyf with loca, or
// CFF) long enough for what is read from them. The error says what is wrong.
std::expected<void, std::string> check_font_bytes(std::span<const unsigned char> bytes);

}  // namespace ui_kit::fonts
