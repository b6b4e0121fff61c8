#pragma once
// Whether ImGui is still fitting the columns of a table that has just shown.
//
// A table's new columns take their widths from what the frame before drew in
// them, over the first frames the table shows; a frame loop that sleeps as
// soon as its input is handled can stop at the first of them, leaving the
// columns a few pixels wide (the QR codes of the closing page squeezed to a
// sliver) until the user's next move.

namespace ui_kit::table_fit {

// True when a table drawn in the last frame has columns ImGui has yet to fit
// to their contents: the loop should draw another frame.
bool columns_fitting();

}  // namespace ui_kit::table_fit
