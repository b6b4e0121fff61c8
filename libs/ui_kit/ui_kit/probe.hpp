#pragma once
// Where named widgets were drawn, for tests that drive the interface without
// a person in front of it.
//
// A widget that a test may want to click or look for calls note(label) right
// after drawing itself. Nothing is kept unless a recorder is installed, so the
// running program pays one pointer test per widget.

#include <string_view>

#include <imgui.h>

namespace ui_kit::probe {

// One widget as drawn in the current frame.
struct Item {
    std::string_view label;
    ImVec2 min;
    ImVec2 max;
    // False when the widget was drawn disabled (it cannot be clicked).
    bool enabled = true;
};

class Recorder {
public:
    virtual ~Recorder() = default;
    virtual void record(const Item& item) = 0;
};

// The recorder that note() reports to; nullptr removes it.
void install(Recorder* recorder);
Recorder* installed();

// Reports the last drawn ImGui item (its rectangle and whether it was
// disabled) under `label`.
void note(std::string_view label);

// Reports `min`..`max` under `label`: for an extent that is no ImGui item of
// its own, such as the space a column's name needs inside its header cell.
void note_rect(std::string_view label, ImVec2 min, ImVec2 max);

}  // namespace ui_kit::probe
