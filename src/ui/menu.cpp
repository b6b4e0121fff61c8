/*
 * Draws the top menu bar and carries page requests from it to the app through a one-way queue.
 * page_channel makes one queue: the receiver owns it and the sender holds only a weak reference,
 * so sends fail once the receiver is gone. MyMenu places a fixed panel at the top of the viewport,
 * draws the "欢迎" and "帮助" menus and a hand-drawn "赞助" control, and turns each choice into a PageID
 * on its sender. The sponsor control keeps its hover state in ImGui storage between frames.
 */
#include "ui/menu.hpp"

#include <algorithm>

#include <imgui.h>

#include <ui_kit/fonts.hpp>
#include <ui_kit/image.hpp>
#include <ui_kit/probe.hpp>
#include <ui_kit/scale.hpp>

namespace talvorlib::ui::menu {

namespace {

using ui_kit::scale::px;

// Sizes in points.
constexpr ImU32 k_panel_fill = IM_COL32(245, 245, 245, 255);
constexpr ImU32 k_panel_border = IM_COL32(200, 200, 200, 255);
constexpr ImU32 k_menu_text = IM_COL32(80, 80, 80, 255);
constexpr float k_menu_text_size = 14.0f;
const ImVec2 k_entry_size{120.0f, 28.0f};
const ImVec2 k_sponsor_size{65.0f, 18.0f};

// A menu header of the bar; true while its menu is open.
bool begin_menu(const char* label) {
    ui_kit::fonts::SizeScope size(k_menu_text_size);
    ImGui::PushStyleColor(ImGuiCol_Text, k_menu_text);
    const bool open = ImGui::BeginMenu(label);
    ImGui::PopStyleColor();
    ui_kit::probe::note(label);
    return open;
}

// An entry of an open menu: a button at least 120 × 28; choosing it closes the menu.
bool menu_entry(const char* label) {
    ui_kit::fonts::SizeScope size(k_menu_text_size);
    ImGui::PushStyleColor(ImGuiCol_Text, k_menu_text);
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.0f, 0.5f));
    // Both sizes are given in points and scaled by px, so the entry grows with the interface
    // scale.
    const bool chosen = ImGui::Selectable(label, false, 0, ImVec2(px(k_entry_size.x), px(k_entry_size.y)));
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ui_kit::probe::note(label);
    return chosen;
}

} // namespace

bool PageSender::send(PageID page) const {
    // The lock fails once every PageReceiver sharing the queue has been destroyed, and the page is
    // then dropped.
    const std::shared_ptr<detail::PageQueue> queue = m_queue.lock();
    if (!queue) {
        return false;
    }
    // The queue has no bound; pages pile up until the receiver takes them.
    queue->pages.push_back(page);
    return true;
}

std::optional<PageID> PageReceiver::try_recv() {
    if (m_queue->pages.empty()) {
        return std::nullopt;
    }
    // Pages come out in the order they were sent.
    const PageID page = m_queue->pages.front();
    m_queue->pages.pop_front();
    return page;
}

std::pair<PageSender, PageReceiver> page_channel() {
    // The receiver gets the only owning pointer, which makes the receiver's lifetime the channel's
    // lifetime.
    auto queue = std::make_shared<detail::PageQueue>();
    return {PageSender(queue), PageReceiver(queue)};
}

// With no sender, or with the receiver gone, the choice is dropped and the result is false.
bool MyMenu::send(PageID page) const { return m_sender && m_sender->send(page); }

float MyMenu::show_menu_bar() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The frame height plus the 4-point top and bottom padding set below, and never under 20
    // points. For example, a 19-point frame gives 27.
    const float height = std::max(px(20.0f), ImGui::GetFrameHeight() + px(8.0f));
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x, height));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, k_panel_fill);
    ImGui::PushStyleColor(ImGuiCol_MenuBarBg, k_panel_fill);
    ImGui::PushStyleColor(ImGuiCol_Border, k_panel_border);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(8.0f), px(4.0f)));
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_MenuBar |
                                       ImGuiWindowFlags_NoBringToFrontOnFocus;
    // NoBringToFrontOnFocus keeps the panel from covering windows drawn over it when it is
    // clicked.
    if (ImGui::Begin("##menu_panel", nullptr, flags)) {
        const bool dark_mode = ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f;
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(px(12.0f), px(6.0f)));
        if (ImGui::BeginMenuBar()) {
            welcome_ui(dark_mode);
            help_ui(dark_mode);
            sponsor_ui(dark_mode);
            ImGui::EndMenuBar();
        }
        ImGui::PopStyleVar();
    }
    // ImGui needs End even when Begin returns false, so it sits outside the if.
    ImGui::End();
    // These pops match the three vars and three colours pushed before Begin.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(3);
    return height;
}

void MyMenu::welcome_ui(bool /*dark_mode*/) {
    if (begin_menu("欢迎")) {
        if (menu_entry("欢迎界面")) {
            send(PageID::Welcome);
        }
        ImGui::EndMenu();
    }
}

void MyMenu::help_ui(bool dark_mode) {
    if (begin_menu("帮助")) {
        if (menu_entry("获得帮助")) {
            send(PageID::Help);
        }
        menu_about(dark_mode);
        ImGui::EndMenu();
    }
}

void MyMenu::menu_about(bool /*dark_mode*/) {
    if (menu_entry("关于助手")) {
        send(PageID::About);
    }
}

void MyMenu::sponsor_ui(bool /*dark_mode*/) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID hover_key = ImGui::GetID("sponsor/hovered");
    const ImVec2 row_top = ImGui::GetCursorScreenPos();
    const ImVec2 size(px(k_sponsor_size.x), px(k_sponsor_size.y));
    // Centres the 18-point control vertically in the bar's frame height. For example, a 19-point
    // frame puts it half a point below the row top.
    const float top = row_top.y + (ImGui::GetFrameHeight() - size.y) * 0.5f;
    ImGui::SetCursorScreenPos(ImVec2(row_top.x, top));
    // The invisible button takes the clicks and hovers; the icon and the label are painted onto
    // the draw list over it.
    const bool clicked = ImGui::InvisibleButton("##sponsor", size);
    const bool hovered = ImGui::IsItemHovered();
    ui_kit::probe::note("赞助");

    ImDrawList* draw = ImGui::GetWindowDrawList();
    float x = row_top.x;
    // The icon is a square 2 points shorter than the control, drawn 1 point down, so it sits
    // centred.
    const float icon = size.y - px(2.0f);
    // If the texture cannot be loaded the icon is left out, and the label still moves past its
    // space.
    if (auto texture = ui_kit::image::texture_for("assets/sponsor/icon.png"); texture && texture->id != nullptr) {
        draw->AddImage(texture->id, ImVec2(x, top + px(1.0f)), ImVec2(x + icon, top + px(1.0f) + icon));
    }
    x += icon + px(6.0f);
    ImFont* font = ui_kit::fonts::at_size(k_menu_text_size);
    const bool was_hovered = storage->GetBool(hover_key, false);
    // The colour comes from the hover state stored in the last frame, not from this frame's test.
    const ImU32 text_color = was_hovered ? IM_COL32(70, 140, 230, 255) : k_menu_text;
    draw->AddText(font, font->FontSize, ImVec2(x, top + (size.y - font->FontSize) * 0.5f), text_color,
                  "赞助");
    // Remembered for the next frame, which draws the hover colour and cursor.
    storage->SetBool(hover_key, hovered);
    // The hand cursor shows if the control is hovered in either this frame or the last one.
    if (was_hovered || hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (clicked) {
        send(PageID::Sponsor);
    }
}

} // namespace talvorlib::ui::menu
