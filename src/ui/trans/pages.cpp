/*
 * Draws the pages every mode shares: the processing log, the closing page and the default output
 * path. The log is laid out in two passes over the same lines. show_logs first sums each entry's
 * height to size its scroll area, then show_log_entry draws each entry under the same width and
 * height rules, so the two measures must stay in step. The selected line lives in ImGui's
 * per-window storage.
 */
#include "ui/trans/pages.hpp"

#include <algorithm>
#include <cfloat>
#include <string>

#include <imgui.h>

#include <core_utils/log.hpp>
#include <ui_kit/fonts.hpp>
#include <ui_kit/probe.hpp>
#include <ui_kit/scale.hpp>

#include "ui/feedback.hpp"

namespace talvorlib::ui::trans {

namespace {

using ui_kit::scale::px;

// Sizes in points.
constexpr float log_area_max_height = 300.0f;
// Point sizes of the two fonts in an entry; entry heights come from the message font alone, so the
// smaller time font never makes an entry taller.
constexpr float time_size = 10.0f;
constexpr float message_size = 12.0f;
const ImVec2 entry_padding{8.0f, 7.0f};
constexpr float time_gap = 8.0f;
constexpr ImU32 entry_fill = IM_COL32(250, 250, 255, 255);
constexpr ImU32 entry_outline = IM_COL32(230, 230, 240, 255);
constexpr ImU32 time_grey = IM_COL32(120, 120, 120, 255);
constexpr ImU32 message_colour = IM_COL32(30, 30, 30, 255);

// Every event shown is taken to hold a Log; std::get throws std::bad_variant_access for any other
// alternative.
const defs::event::LogField& field_of(const defs::event::MyEvent& event) {
    return std::get<defs::event::MyEvent::Log>(event.value).field;
}

float time_width(const defs::event::LogField& line) {
    const ImFont* font = ui_kit::fonts::at_size(time_size);
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, line.time.c_str()).x + px(time_gap);
}

// The message wraps within what the entry leaves beside the time.
float message_wrap_width(const defs::event::LogField& line, float entry_width) {
    // Example at scale 1: a 400-wide entry with 8 padding per side and a 60-wide time leaves 400 -
    // 16 - 60 = 324 for the message; the floor of 40 keeps wrapping possible in a very narrow
    // area.
    return std::max(entry_width - 2.0f * px(entry_padding.x) - time_width(line), px(40.0f));
}

float entry_height(const defs::event::LogField& line, float entry_width) {
    const ImFont* font = ui_kit::fonts::at_size(message_size);
    const std::string& message = line.message;
    const float wrapped = font->CalcTextSizeA(font->FontSize, FLT_MAX, message_wrap_width(line, entry_width),
                                              message.data(), message.data() + message.size())
                              .y;
    // An empty or short message still takes one full line, plus the padding above and below.
    return std::max(wrapped, font->FontSize) + 2.0f * px(entry_padding.y);
}

// One framed line: a selectable row as high as its wrapped message. A click
// (either button) selects it; the right button also opens "复制". True when
// it was clicked.
bool show_log_entry(const defs::event::LogField& line, std::size_t position, bool selected) {
    // The position scopes the IDs, so the equally named Selectable and popup of each entry stay
    // apart.
    ImGui::PushID(static_cast<int>(position));
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = entry_height(line, width);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 corner(origin.x + width, origin.y + height);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The frame is drawn before the Selectable, so its hover and selection highlight lie over the
    // fill.
    draw->AddRectFilled(origin, corner, entry_fill, px(4.0f));
    draw->AddRect(origin, corner, entry_outline, px(4.0f));

    bool clicked = ImGui::Selectable("##log_line", selected, ImGuiSelectableFlags_None, ImVec2(width, height));
    ui_kit::probe::note(line.message);
    // The Selectable reports only left clicks here; a right click counts too, so opening the menu
    // also selects the line.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) clicked = true;
    if (ImGui::BeginPopupContextItem("##log_line_menu")) {
        if (ImGui::MenuItem("复制")) ImGui::SetClipboardText(copied_text(line).c_str());
        ui_kit::probe::note("复制");
        ImGui::EndPopup();
    }

    const ImFont* time_font = ui_kit::fonts::at_size(time_size);
    const ImFont* message_font = ui_kit::fonts::at_size(message_size);
    const ImVec2 text_origin(origin.x + px(entry_padding.x), origin.y + px(entry_padding.y));
    // The time sits on the first line's baseline.
    draw->AddText(time_font, time_font->FontSize,
                  ImVec2(text_origin.x, text_origin.y + message_font->FontSize - time_font->FontSize), time_grey,
                  line.time.c_str());
    const std::string& message = line.message;
    // The message starts right of the time and wraps at the width entry_height measured, so the
    // frame fits the drawn text.
    draw->AddText(message_font, message_font->FontSize, ImVec2(text_origin.x + time_width(line), text_origin.y),
                  message_colour, message.data(), message.data() + message.size(), message_wrap_width(line, width));
    ImGui::PopID();
    return clicked;
}

}  // namespace

std::string copied_text(const defs::event::LogField& line) { return line.display(); }

void set_default_path(std::filesystem::path& output_file, const std::filesystem::path& first_input) {
    // Example: an empty output path and the first input "D:/in/a.xlsx" give "D:/in/output.xlsx".
    if (output_file.empty()) {
        output_file = first_input;
        output_file.replace_filename("output.xlsx");
    }
}

void show_logs(const std::deque<defs::event::MyEvent>& logs) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Room for a scroll bar is kept, so that the wanted height never falls short.
    const float entry_width = ImGui::GetContentRegionAvail().x - style.ScrollbarSize;
    // Starts with one spacing and adds each entry's height and the spacing after it, then clamps
    // between 40 and 300 points, so a short log stays small and a long one scrolls.
    float wanted = style.ItemSpacing.y;
    for (const defs::event::MyEvent& event : logs) wanted += entry_height(field_of(event), entry_width) + style.ItemSpacing.y;
    ImGui::Dummy(ImVec2(0.0f, px(10.0f)));
    ImGui::BeginChild("##processing_log", ImVec2(0.0f, std::clamp(wanted, px(40.0f), px(log_area_max_height))));
    // The selected line is the log area's own widget state, kept by ImGui as
    // it keeps a tree node's: no page remembers it.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Asked for inside the child, so the key belongs to the log area; -1 stands for no selection.
    const ImGuiID selected_key = ImGui::GetID("##selected_line");
    int selected = storage->GetInt(selected_key, -1);
    std::size_t position = 0;
    for (const defs::event::MyEvent& event : logs) {
        if (show_log_entry(field_of(event), position, static_cast<int>(position) == selected)) {
            selected = static_cast<int>(position);
        }
        ++position;
        TLOG_DEBUG("talvorlib::ui::trans", "event: {}", event.display());
    }
    storage->SetInt(selected_key, selected);
    // Repeat is off, so holding the keys copies once.
    const bool copy_keys = ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C), false);
    // The stored index may point past the lines now shown, so it is checked against the log's
    // size; the child must also have focus.
    if (copy_keys && ImGui::IsWindowFocused() && selected >= 0 && static_cast<std::size_t>(selected) < logs.size()) {
        ImGui::SetClipboardText(copied_text(field_of(logs[static_cast<std::size_t>(selected)])).c_str());
    }
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(0.0f, px(10.0f)));
}

void show_processing_log(const defs::event::AppEventHandler* handler) {
    if (handler == nullptr) {
        return;
    }
    ui_kit::fonts::text(16.0f, "处理日志:");
    ui_kit::probe::note("处理日志:");
    // The two colours and one style variable pushed here are popped after EndChild; the counts
    // must match.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(245, 245, 250, 255));
    ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(220, 220, 230, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, px(8.0f));
    ImGui::BeginChild("##processing_log_box", ImVec2(0.0f, 0.0f), true);
    show_logs(handler->logs());
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
}

void show_trans_finished() {
    ImGui::BeginChild("##trans_finished");
    ImGui::Dummy(ImVec2(0.0f, px(20.0f)));
    ui_kit::fonts::text(22.0f, "🎉 转换完成！", IM_COL32(0, 120, 215, 255));
    ui_kit::probe::note("🎉 转换完成！");
    ImGui::Dummy(ImVec2(0.0f, px(20.0f)));
    feedback::show_feedback_card();
    ImGui::EndChild();
}

}  // namespace talvorlib::ui::trans
