#pragma once
// File dialogs answered from a script, one answer per dialog opened, for
// tests that drive a wizard's file steps. An empty script answers as a
// cancelled dialog. Every request is kept, so a test can check what was asked.

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <path_picker/dialogs.hpp>

namespace ui_harness {

class ScriptedDialogs final : public path_picker::dialogs::FileDialogs {
public:
    std::expected<std::vector<std::filesystem::path>, std::string> pick_files(
        const path_picker::dialogs::OpenFilesRequest& request) override {
        pick_requests.push_back(request);
        if (picks.empty()) return std::vector<std::filesystem::path>{};
        auto answer = std::move(picks.front());
        picks.pop_front();
        return answer;
    }
    std::expected<std::optional<std::filesystem::path>, std::string> save_file(
        const path_picker::dialogs::SaveFileRequest& request) override {
        save_requests.push_back(request);
        if (saves.empty()) return std::optional<std::filesystem::path>{};
        auto answer = std::move(saves.front());
        saves.pop_front();
        return answer;
    }
    std::expected<std::optional<std::filesystem::path>, std::string> pick_folder(
        const path_picker::dialogs::FolderRequest& request) override {
        folder_requests.push_back(request);
        if (folders.empty()) return std::optional<std::filesystem::path>{};
        auto answer = std::move(folders.front());
        folders.pop_front();
        return answer;
    }

    // The answers still to give.
    std::deque<std::vector<std::filesystem::path>> picks;
    std::deque<std::optional<std::filesystem::path>> saves;
    std::deque<std::optional<std::filesystem::path>> folders;
    // What was asked, in order.
    std::vector<path_picker::dialogs::OpenFilesRequest> pick_requests;
    std::vector<path_picker::dialogs::SaveFileRequest> save_requests;
    std::vector<path_picker::dialogs::FolderRequest> folder_requests;
};

}  // namespace ui_harness
