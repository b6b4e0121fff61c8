#include "ui_kit/table_fit.hpp"

#include <imgui_internal.h>

namespace ui_kit::table_fit {

bool columns_fitting() {
    const ImGuiContext* context = ImGui::GetCurrentContext();
    if (context == nullptr) return false;
    ImGuiContext& g = *GImGui;
    for (int n = 0; n < g.Tables.GetMapSize(); ++n) {
        const ImGuiTable* table = g.Tables.TryGetMapData(n);
        // Tables of earlier pages keep their data; only the ones shown count.
        if (table == nullptr || table->LastFrameActive != g.FrameCount) continue;
        for (int column = 0; column < table->ColumnsCount; ++column) {
            // ImGui queues a fit for each of a new column's first frames and
            // takes one off the queue per frame drawn, so this ends by itself;
            // a hidden column keeps its queue until it shows, and draws nothing.
            const ImGuiTableColumn& state = table->Columns[column];
            if (state.IsEnabled && state.AutoFitQueue != 0) return true;
        }
    }
    return false;
}

}  // namespace ui_kit::table_fit
