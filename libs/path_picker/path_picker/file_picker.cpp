/*
 * Draws a path text field with a browse button. The UTF-8 text in path is the whole state: the
 * user edits it directly, or a save-file dialog replaces it. ui draws both controls each frame and
 * reports whether the text changed. save_request builds the dialog request from the title, key and
 * extensions, and from the folder of the current path.
 */
#include "path_picker/file_picker.hpp"

#include <algorithm>
#include <system_error>

#include <imgui.h>
#include <imgui_stdlib.h>

#include <core_utils/log.hpp>
#include <core_utils/utf8_path.hpp>
#include <ui_kit/fonts.hpp>
#include <ui_kit/probe.hpp>
#include <ui_kit/scale.hpp>

namespace path_picker::file_picker {

namespace {

constexpr const char* browse_label = "📂 浏览";
constexpr const char* hint = "输入路径或点击右侧按钮选择...";

using core_utils::utf8_path::from_utf8;
using core_utils::utf8_path::to_utf8;

}  // namespace

// Empty text gives nullopt; otherwise the text is converted from UTF-8 to a path.
std::optional<std::filesystem::path> FilePicker::get_path_buf() const {
    if (path.empty()) return std::nullopt;
    return from_utf8(path);
}

dialogs::SaveFileRequest FilePicker::save_request() const {
    dialogs::SaveFileRequest request;
    request.title = m_title;
    request.key = m_dialog_key;
    if (!m_extensions.empty()) {
        request.filters.push_back(dialogs::FileFilter{"Files", m_extensions});
    }
    if (!path.empty()) {
        const std::filesystem::path folder = from_utf8(path).parent_path();
        std::error_code error;
        // The start folder is set only when the current path's parent exists as a folder. The
        // error_code overload makes a failed check leave it unset instead of throwing.
        if (!folder.empty() && std::filesystem::is_directory(folder, error)) {
            request.start_folder = folder;
        }
    }
    return request;
}

// Returns true only when a new path was chosen. A dialog error is logged and counts as no change,
// as do a cancel and choosing the same path again.
bool FilePicker::browse(dialogs::FileDialogs& dialogs) {
    auto chosen = dialogs.save_file(save_request());
    if (!chosen) {
        TLOG_WARN("path_picker::file_picker", "file dialog: {}", chosen.error());
        return false;
    }
    if (!*chosen) return false;
    const std::string text = to_utf8(**chosen);
    if (text == path) return false;
    path = text;
    return true;
}

bool FilePicker::ui(dialogs::FileDialogs& dialogs, std::optional<std::string_view> label) {
    bool changed = false;
    // Two pickers in one window stay apart by their label or title.
    const std::string_view id = label ? *label : std::string_view(m_title);
    // The begin/end overload takes the view's bytes as they are, with no need for a terminating
    // null.
    ImGui::PushID(id.data(), id.data() + id.size());
    if (label) {
        ui_kit::fonts::text(ui_kit::fonts::body_size, *label);
        ImGui::SameLine();
    }
    // Room on the right for the browse button; both in points.
    ImGui::SetNextItemWidth(
        std::max(ImGui::GetContentRegionAvail().x - ui_kit::scale::px(250.0f), ui_kit::scale::px(80.0f)));
    changed |= ImGui::InputTextWithHint("##file_picker_path", hint, &path);
    ui_kit::probe::note("##file_picker_path");
    ImGui::SameLine();
    const bool browse_clicked = ImGui::Button(browse_label);
    ui_kit::probe::note(browse_label);
    if (browse_clicked) {
        changed |= browse(dialogs);
    }
    ImGui::PopID();
    return changed;
}

}  // namespace path_picker::file_picker
