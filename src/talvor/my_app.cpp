/*
 * Draws the application shell each frame and keeps the page, the mode's wizard and closing in
 * step. update() first applies a page taken in an earlier frame, rebuilding the wizard on entering
 * a mode and retiring one whose run still goes on, then draws the menu bar, status bar, mode list
 * and central area, each placed by the sizes the earlier ones return. Pages arrive through the
 * page channel, one per frame; closing during a run goes through a modal question; each newly
 * started run hands the mode options to a callback.
 */
#include "talvor/my_app.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include <imgui.h>

#include <core_utils/log.hpp>
#include <ui_kit/button.hpp>
#include <ui_kit/fonts.hpp>
#include <ui_kit/icon_label.hpp>
#include <ui_kit/probe.hpp>
#include <ui_kit/scale.hpp>
#include <ui_kit/table_fit.hpp>

#include "ui/trans/background_read.hpp"
#include "ui/trans/drop.hpp"
#include "ui/trans/modes.hpp"
#include "ui/trans/stacking/book_options.hpp"
#include "ui/about.hpp"
#include "ui/help.hpp"
#include "ui/sponsor.hpp"

namespace talvor {

namespace {

using talvorlib::defs::config::is_mode_page;
using talvorlib::defs::config::page_name;
using ui_kit::scale::px;

constexpr ImU32 k_side_fill = IM_COL32(245, 245, 245, 255);
constexpr ImU32 k_side_stroke = IM_COL32(200, 200, 200, 255);
constexpr ImU32 k_central_fill = IM_COL32(250, 250, 250, 255);
constexpr ImU32 k_line_stroke = IM_COL32(220, 220, 220, 255);
// The shell's sizes in points (ui_kit::scale::px makes them pixels).
constexpr float k_status_height = 30.0f;
// The mode list starts 150 points wide and may be dragged between 120 and 500.
constexpr float k_side_width = 150.0f;
constexpr float k_side_min = 120.0f;
constexpr float k_side_max = 500.0f;

// Panels fixed in place, without title bars, that keep no ImGui ini state and are not raised when
// clicked.
constexpr ImGuiWindowFlags k_panel_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                           ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                           ImGuiWindowFlags_NoBringToFrontOnFocus;

void separator_with_spacing(float spacing) {
    // Half the spacing above the line and half below, so 6 points gives 3 and 3.
    ImGui::Dummy(ImVec2(0.0f, px(spacing * 0.5f)));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, px(spacing * 0.5f)));
}

} // namespace

bool is_dark(const ImGuiStyle& style) {
    const ImVec4& bg = style.Colors[ImGuiCol_WindowBg];
    // Luma with the 0.299/0.587/0.114 weights: a grey background of 0.06 scores 0.06 and counts as
    // dark, one of 0.94 scores 0.94 and does not.
    return 0.299f * bg.x + 0.587f * bg.y + 0.114f * bg.z < 0.5f;
}

MyApp::MyApp(talvorlib::ui::menu::PageSender sender, talvorlib::ui::menu::PageReceiver receiver,
             path_picker::dialogs::FileDialogs& dialogs)
    : m_menu(std::move(sender)), m_page_rx(std::move(receiver)), m_dialogs(&dialogs) {}

bool MyApp::busy() const {
    // Retired wizards leave m_retired only in react_to_page, once their runs end, so busy stays
    // true until then.
    return m_wizard.navigation_locked() || !m_retired.empty();
}

bool MyApp::request_close() {
    if (!busy()) return true;
    // show_close_question turns this flag into the modal when update next runs.
    m_close_asked = true;
    return false;
}

void MyApp::stop_runs() {
    if (auto* handler = m_wizard.handler(); handler != nullptr) handler->conversion().request_stop();
    for (auto& wizard : m_retired) {
        if (auto* handler = wizard.handler(); handler != nullptr) handler->conversion().request_stop();
    }
}

void MyApp::show_close_question() {
    constexpr const char* title = "正在处理##close_question";
    if (m_close_asked && !busy()) m_close_asked = false;  // the run ended meanwhile: nothing to ask
    if (m_close_asked && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        return;
    }
    constexpr const char* question = "处理还没有完成。停止处理并关闭窗口吗？停止后不会写入输出文件。";
    ui_kit::fonts::text(ui_kit::fonts::body_size, question);
    ui_kit::probe::note(question);
    // The flag was cleared above because the run ended, so the question closes without an answer.
    if (!m_close_asked) {
        ImGui::CloseCurrentPopup();
    } else if (ui_kit::button::styled_button("停止并关闭", ui_kit::button::ButtonStyle{})) {
        TLOG_INFO(log_target, "window closed during a conversion; stopping it");
        stop_runs();
        m_close_confirmed = true;
        m_close_asked = false;
        ImGui::CloseCurrentPopup();
    } else {
        // The second button is drawn only on frames the first was not clicked.
        ImGui::SameLine();
        if (ui_kit::button::styled_button("继续处理", ui_kit::button::ButtonStyle{})) {
            m_close_asked = false;
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
}

void MyApp::drop_files(const std::vector<std::filesystem::path>& paths) {
    if (paths.empty()) return;
    // Only mode pages have a mode; on information pages drop_on gets nullptr and decides the
    // notice.
    const auto* mode = is_mode_page(m_page) ? talvorlib::ui::trans::modes::find_mode(m_page) : nullptr;
    m_drop_notice = talvorlib::ui::trans::drop::drop_on(mode, m_wizard, paths);
}

bool MyApp::reading() const { return talvorlib::ui::trans::reads_going(); }

bool MyApp::wants_another_frame() const {
    // True while a page taken this frame still waits for react_to_page, while the channel holds a
    // message, or while a read or column fitting wants a follow-up frame.
    return m_page != m_last_page || (m_page_rx && !m_page_rx->empty()) ||
           talvorlib::ui::trans::frame_after_read_wanted() || ui_kit::table_fit::columns_fitting();
}

void MyApp::update() {
    // react_to_page runs before take_page_message, so a page taken this frame rebuilds the wizard
    // only next frame; wants_another_frame keeps that frame coming.
    react_to_page();
    keep_light_theme();
    const float menu_height = m_menu.show_menu_bar();
    // A message sent while the menu bar was drawn can be taken in this same frame; one sent by the
    // mode list, drawn after, waits for the next.
    take_page_message();
    const float status_height = show_status_bar();
    const float list_width = show_mode_list(menu_height, status_height);
    show_central_area(list_width, menu_height, status_height);
    show_close_question();
    // Last, so a run the wizard started during this frame is noticed in the same frame.
    notice_run_start();
}

void MyApp::remember_mode_options(mode_options::ModeOptions options,
                                  std::function<void(const mode_options::ModeOptions&)> on_run_start) {
    // The stacking page keeps what it shows for the session itself.
    talvorlib::ui::trans::stacking::remembered_options() = options.book;
    // The book section here is refreshed from the stacking page's copy each time a mode is
    // entered.
    m_mode_options = std::move(options);
    m_on_run_start = std::move(on_run_start);
}

void MyApp::notice_run_start() {
    const auto* handler = m_wizard.handler();
    if (handler == nullptr) return;
    const auto& runner = handler->conversion();
    // Finished ones first: a run ending between the two reads is counted next frame, not twice.
    const std::size_t finished = runner.finished_runs();
    // For example 2 finished and one running makes 3; with 2 seen before, the third run is new and
    // counted once.
    const std::size_t started = finished + (runner.running() ? 1 : 0);
    if (started <= m_runs_seen) return;
    m_runs_seen = started;
    // m_runs_seen is already raised, so a mode without remembered options is not asked again for
    // this run.
    if (!m_mode_options || !mode_options::take(m_wizard.context(), *m_mode_options)) return;
    if (m_on_run_start) m_on_run_start(*m_mode_options);
}

void MyApp::react_to_page() {
    // Wizards whose runs have ended are dropped every frame, whether or not the page changed.
    std::erase_if(m_retired, [](const talvorlib::ui::trans::AppWizard& wizard) { return !wizard.navigation_locked(); });
    if (m_page == m_last_page) {
        return;
    }
    m_last_page = m_page;
    // Information pages leave the mode's wizard as it is, in the background.
    m_drop_notice.clear();
    if (is_mode_page(m_page)) {
        if (m_wizard.navigation_locked()) {
            // Moving a running wizard here keeps its conversion alive while the new page gets a
            // fresh wizard.
            m_retired.push_back(std::move(m_wizard));
        }
        m_wizard = talvorlib::ui::trans::modes::build_wizard(m_page, m_config, *m_dialogs);
        // The fresh wizard has started no runs, so counting restarts at zero.
        m_runs_seen = 0;
        if (m_mode_options) {
            // The stacking page may have changed its session copy, so that copy replaces the book
            // section before the options are applied.
            m_mode_options->book = talvorlib::ui::trans::stacking::remembered_options();
            mode_options::apply(*m_mode_options, m_wizard.context());
        }
    }
}

void MyApp::keep_light_theme() const {
    if (is_dark(ImGui::GetStyle())) {
        TLOG_INFO(log_target, "set theme to light mode");
        ImGui::StyleColorsLight();
    }
    // Separators and frame lines in a soft grey.
    ImGuiStyle& style = ImGui::GetStyle();
    // Separator and border colours are set every frame, so they hold even right after
    // StyleColorsLight resets them.
    const ImVec4 line = ImGui::ColorConvertU32ToFloat4(k_line_stroke);
    style.Colors[ImGuiCol_Separator] = line;
    style.Colors[ImGuiCol_Border] = line;
}

void MyApp::take_page_message() {
    if (!m_page_rx) {
        return;
    }
    // try_recv takes at most one message per frame; any further ones keep wants_another_frame
    // true.
    if (const auto page = m_page_rx->try_recv()) {
        TLOG_DEBUG(log_target, "switch page to {}...", page_name(*page));
        m_page = *page;
    }
}

float MyApp::show_status_bar() const {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The bar sits on the bottom edge of the work area, k_status_height points tall.
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x, viewport->WorkPos.y + viewport->WorkSize.y - px(k_status_height)));
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x, px(k_status_height)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(8.0f), 0.0f));
    if (ImGui::Begin("##status_bar", nullptr, k_panel_flags | ImGuiWindowFlags_NoScrollbar)) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 top_left = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        draw->AddLine(top_left, ImVec2(top_left.x + size.x, top_left.y), k_line_stroke);
        // Right to left: the maker at the right edge, then the version, then "就绪".
        const std::string labels[] = {std::string(talvorlib::ui::about::maker), "|",
                                      std::string(talvorlib::ui::about::version), "|", "就绪"};
        if (!m_drop_notice.empty()) {
            ImGui::SetCursorPosY((size.y - ImGui::GetTextLineHeight()) * 0.5f);
            ImGui::TextColored(ImVec4(0.85f, 0.35f, 0.1f, 1.0f), "%s", m_drop_notice.c_str());
            ui_kit::probe::note(m_drop_notice);
        }
        ImFont* font = ui_kit::fonts::at_size(ui_kit::fonts::body_size);
        const float gap = ImGui::GetStyle().ItemSpacing.x;
        // Labels are laid from the right edge leftwards: with right at 792 and a label 60 wide, it
        // is drawn at 732 and the next ends at 732 minus the item spacing.
        float right = top_left.x + size.x - ImGui::GetStyle().WindowPadding.x;
        const float y = top_left.y + (size.y - font->FontSize) * 0.5f;
        for (const std::string& label : labels) {
            const float width = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, label.c_str()).x;
            right -= width;
            draw->AddText(font, font->FontSize, ImVec2(right, y), ImGui::GetColorU32(ImGuiCol_Text), label.c_str());
            right -= gap;
        }
    }
    ImGui::End();
    ImGui::PopStyleVar(3);
    return px(k_status_height);
}

float MyApp::show_mode_list(float top, float bottom) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // At least 1 pixel, so a very short window never gives ImGui a zero or negative height.
    const float height = std::max(1.0f, viewport->WorkSize.y - top - bottom);
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x, viewport->WorkPos.y + top));
    // The starting width applies only on first use; equal minimum and maximum heights then let the
    // user drag the width only.
    ImGui::SetNextWindowSize(ImVec2(px(k_side_width), height), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(ImVec2(px(k_side_min), height), ImVec2(px(k_side_max), height));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, k_side_fill);
    ImGui::PushStyleColor(ImGuiCol_Border, k_side_stroke);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(12.0f), px(8.0f)));
    float width = px(k_side_width);
    if (ImGui::Begin("##mode_list", nullptr, k_panel_flags)) {
        width = ImGui::GetWindowWidth();
        ImGui::Dummy(ImVec2(0.0f, px(10.0f)));
        ui_kit::fonts::text(18.0f, "功能列表");
        separator_with_spacing(6.0f);
        ImGui::Dummy(ImVec2(0.0f, px(8.0f)));
        for (const auto& entry : talvorlib::ui::trans::modes::modes()) {
            ui_kit::icon_label::IconLabel label;
            label.icon(std::string(entry.icon));
            label.icon_size = 16.0f;
            label.text_size = 14.0f;
            label.selected = entry.page == m_page;
            if (label.show(entry.label).clicked) {
                // The click goes through the page channel and is taken in a later update.
                m_menu.send(entry.page);
            }
            ImGui::Dummy(ImVec2(0.0f, px(5.0f)));
        }
    }
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    return width;
}

void MyApp::show_central_area(float left, float top, float bottom) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + left, viewport->WorkPos.y + top));
    ImGui::SetNextWindowSize(
        ImVec2(std::max(1.0f, viewport->WorkSize.x - left), std::max(1.0f, viewport->WorkSize.y - top - bottom)));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, k_central_fill);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(16.0f), px(12.0f)));
    if (ImGui::Begin("##central", nullptr, k_panel_flags | ImGuiWindowFlags_NoResize)) {
        switch (m_page) {
        case PageID::Welcome: talvorlib::ui::welcome::show_welcome(m_welcome_cache); break;
        case PageID::Setting: break;
        case PageID::Sponsor: talvorlib::ui::sponsor::show_sponsor(); break;
        case PageID::Help: talvorlib::ui::help::show_help(); break;
        case PageID::About: talvorlib::ui::about::show_about(); break;
        case PageID::MultiToSingleBook:
        case PageID::MultiToSingleSheet:
        case PageID::TableToSingleRow:
        case PageID::AdvancedExtract:
        case PageID::DataMask:
        case PageID::ListToTable:
            // The wizard has logged whatever went wrong.
            (void)m_wizard.show();
            break;
        }
    }
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
}

} // namespace talvor
