#pragma once
// File dialogs through zenity, run as a child process with an argument
// vector: no shell ever sees a path, so blanks, quotes and Chinese
// characters in names and titles pass untouched.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "path_picker/dialogs.hpp"

namespace path_picker::zenity {

// What a child process printed and how it ended.
struct ProcessOutput {
    int exit_code = -1;
    std::string standard_output;
    std::string standard_error;
};

// Runs `program` (looked up on PATH when it has no slash) with `arguments`,
// waits for it and collects its standard output. Errors only when it cannot
// be started.
std::expected<ProcessOutput, std::string> run_process(const std::string& program,
                                                      const std::vector<std::string>& arguments);

// The separator between chosen files: a control character no file name
// written by a user contains (newlines can appear in Linux names).
inline constexpr char file_separator = '\x1e';

// The arguments zenity gets for each dialog.
std::vector<std::string> open_files_arguments(const dialogs::OpenFilesRequest& request);
std::vector<std::string> save_file_arguments(const dialogs::SaveFileRequest& request);
std::vector<std::string> folder_arguments(const dialogs::FolderRequest& request);
// "Excel files | *.xls *.xlsx".
std::string filter_argument(const dialogs::FileFilter& filter);

// Reads zenity's answer: exit 0 with the chosen paths, 1 for cancel, any other
// status is an error.
std::expected<std::vector<std::filesystem::path>, dialogs::DialogError> parse_answer(const ProcessOutput& output);

class ZenityDialogs : public dialogs::FileDialogs {
public:
    explicit ZenityDialogs(std::string program = "zenity") : m_program(std::move(program)) {}

    std::expected<std::vector<std::filesystem::path>, dialogs::DialogError> pick_files(
        const dialogs::OpenFilesRequest& request) override;
    std::expected<std::optional<std::filesystem::path>, dialogs::DialogError> save_file(
        const dialogs::SaveFileRequest& request) override;
    std::expected<std::optional<std::filesystem::path>, dialogs::DialogError> pick_folder(
        const dialogs::FolderRequest& request) override;

private:
    std::string m_program;
};

}  // namespace path_picker::zenity
