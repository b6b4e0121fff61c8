#pragma once
// A path text box with a "📂 浏览" button that opens the save dialog.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "path_picker/dialogs.hpp"

namespace path_picker::file_picker {

class FilePicker {
public:
    FilePicker(std::string path, std::optional<std::string> title = std::nullopt)
        : path(std::move(path)), m_title(title.value_or(std::string())) {}

    // Extensions without dots offered by the dialog under the filter "Files".
    FilePicker& set_file_type(std::vector<std::string> extensions) {
        m_extensions = std::move(extensions);
        return *this;
    }

    // The key under which the save dialog remembers its folder (SaveFileRequest::key).
    FilePicker& set_dialog_key(std::string key) {
        m_dialog_key = std::move(key);
        return *this;
    }

    // The path, or nothing while the text is empty.
    std::optional<std::filesystem::path> get_path_buf() const;

    // What the browse button asks the dialog: the filter (when extensions
    // were given) and, when the path's folder exists, that folder to start in.
    dialogs::SaveFileRequest save_request() const;

    // The browse button was clicked: asks `dialogs` and takes the chosen
    // file. True when the path changed; a cancelled or failed dialog leaves it.
    bool browse(dialogs::FileDialogs& dialogs);

    // One row: the label (when given), the text box with its hint, and the
    // browse button. True when the path changed in this frame.
    bool ui(dialogs::FileDialogs& dialogs, std::optional<std::string_view> label = std::nullopt);

    // The edited path text.
    std::string path;

private:
    std::string m_title;
    std::vector<std::string> m_extensions;
    std::string m_dialog_key;
};

}  // namespace path_picker::file_picker
