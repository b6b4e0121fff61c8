#pragma once
// File dialogs through the common item dialog (IFileOpenDialog and
// IFileSaveDialog). Compiled only on Windows.

#include "path_picker/dialogs.hpp"

namespace path_picker::windows {

class WindowsDialogs : public dialogs::FileDialogs {
public:
    std::expected<std::vector<std::filesystem::path>, dialogs::DialogError> pick_files(
        const dialogs::OpenFilesRequest& request) override;
    std::expected<std::optional<std::filesystem::path>, dialogs::DialogError> save_file(
        const dialogs::SaveFileRequest& request) override;
    std::expected<std::optional<std::filesystem::path>, dialogs::DialogError> pick_folder(
        const dialogs::FolderRequest& request) override;
};

}  // namespace path_picker::windows
