#include "ui/trans/pages.hpp"

#include <algorithm>

#include <imgui.h>

#include <core_utils/log.hpp>
#include <ui_kit/fonts.hpp>
#include <ui_kit/probe.hpp>

#include "ui/feedback.hpp"

namespace talvorlib::ui::trans {

namespace {

constexpr float log_area_max_height = 300.0f;
constexpr float log_entry_height = 30.0f;
constexpr ImU32 entry_fill = IM_COL32(250, 250, 255, 255);
constexpr ImU32 entry_outline = IM_COL32(230, 230, 240, 255);
constexpr ImU32 time_grey = IM_COL32(120, 120, 120, 255);

void show_log_entry(const defs::event::MyEvent& event, std::size_t position) {
    const defs::event::LogField& line = std::get<defs::event::MyEvent::Log>(event.value).field;
    ImGui::PushID(static_cast<int>(position));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, entry_fill);
    ImGui::PushStyleColor(ImGuiCol_Border, entry_outline);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 4.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
    ImGui::BeginChild("##log_entry", ImVec2(0.0f, log_entry_height), true, ImGuiWindowFlags_NoScrollbar);
    ui_kit::fonts::text(10.0f, line.time, time_grey);
    ImGui::SameLine();
    ui_kit::fonts::text(12.0f, line.message);
    ui_kit::probe::note(line.message);
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    ImGui::PopID();
}

}  // namespace

void set_default_path(std::filesystem::path& output_file, const std::filesystem::path& first_input) {
    if (output_file.empty()) {
        output_file = first_input;
        output_file.replace_filename("output.xlsx");
    }
}

void show_logs(const std::deque<defs::event::MyEvent>& logs) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float wanted = static_cast<float>(logs.size()) * (log_entry_height + spacing) + spacing;
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    ImGui::BeginChild("##processing_log", ImVec2(0.0f, std::clamp(wanted, 40.0f, log_area_max_height)));
    std::size_t position = 0;
    for (const defs::event::MyEvent& event : logs) {
        show_log_entry(event, position++);
        TLOG_DEBUG("talvorlib::ui::trans", "event: {}", event.display());
    }
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
}

void show_processing_log(const defs::event::AppEventHandler* handler) {
    if (handler == nullptr) {
        return;
    }
    ui_kit::fonts::text(16.0f, "处理日志:");
    ui_kit::probe::note("处理日志:");
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(245, 245, 250, 255));
    ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(220, 220, 230, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 8.0f);
    ImGui::BeginChild("##processing_log_box", ImVec2(0.0f, 0.0f), true);
    show_logs(handler->logs());
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
}

void show_trans_finished() {
    ImGui::BeginChild("##trans_finished");
    ImGui::Dummy(ImVec2(0.0f, 20.0f));
    ui_kit::fonts::text(22.0f, "🎉 转换完成！", IM_COL32(0, 120, 215, 255));
    ui_kit::probe::note("🎉 转换完成！");
    ImGui::Dummy(ImVec2(0.0f, 20.0f));
    feedback::show_feedback_card();
    ImGui::EndChild();
}

}  // namespace talvorlib::ui::trans
