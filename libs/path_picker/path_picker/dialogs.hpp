#pragma once
// The native file dialogs, behind one interface so that pages can be driven
// by a scripted stand-in in tests.
//
// Every dialog is modal: the call returns when the user has closed it. A
// cancelled dialog is "nothing chosen", never an error; a dialog that could
// not be shown at all (no zenity, no display) is reported as an error.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace path_picker::dialogs {

// A named group of extensions without dots: {"Excel files", {"xls", "xlsx"}}.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;

    bool operator==(const FileFilter&) const = default;
};

struct OpenFilesRequest {
    std::string title;
    std::vector<FileFilter> filters;
    // Absent: the system's default folder.
    std::optional<std::filesystem::path> start_folder;
    // The name the folder it last chose is remembered under: short, plain
    // ASCII and the same in every version ("output_file"), so a changed title
    // or two dialogs of one title do not mix their folders. Empty: the dialog
    // remembers nothing.
    std::string key;

    bool operator==(const OpenFilesRequest&) const = default;
};

struct SaveFileRequest {
    std::string title;
    std::vector<FileFilter> filters;
    std::optional<std::filesystem::path> start_folder;
    // Proposed file name inside start_folder; empty when none.
    std::string file_name;
    // As for OpenFilesRequest::key.
    std::string key;

    bool operator==(const SaveFileRequest&) const = default;
};

struct FolderRequest {
    std::string title;
    std::optional<std::filesystem::path> start_folder;
    // As for OpenFilesRequest::key.
    std::string key;

    bool operator==(const FolderRequest&) const = default;
};

using DialogError = std::string;

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The files chosen, in the order the dialog returned them; empty when cancelled.
    virtual std::expected<std::vector<std::filesystem::path>, DialogError> pick_files(
        const OpenFilesRequest& request) = 0;
    // The file to write; nullopt when cancelled.
    virtual std::expected<std::optional<std::filesystem::path>, DialogError> save_file(
        const SaveFileRequest& request) = 0;
    // An existing folder; nullopt when cancelled.
    virtual std::expected<std::optional<std::filesystem::path>, DialogError> pick_folder(
        const FolderRequest& request) = 0;
};

// The dialogs of this platform: the common item dialog on Windows, zenity
// elsewhere.
std::unique_ptr<FileDialogs> make_native_dialogs();

// One native instance for the whole program, made on first use.
FileDialogs& native_dialogs();

}  // namespace path_picker::dialogs
