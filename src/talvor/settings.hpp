#pragma once
// What the program remembers between starts: the last folder of each file
// dialog, the window's size and position, the options of each mode
// (talvor/mode_options.hpp). One text file of "key = value"
// lines, UTF-8, in the user's configuration folder:
//
//     $XDG_CONFIG_HOME/talvor/settings.ini, else ~/.config/talvor/settings.ini
//     %APPDATA%\Talvor\settings.ini on Windows
//
// It is written whole to a temporary file beside it and renamed over it, so a
// crash or a full disk leaves the old file or the new one, never half of one.
// A file that cannot be read as settings is renamed aside with a time stamp
// ("settings.ini.damaged-20261215-203001") and the program starts with
// defaults and a log line.

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <path_picker/dialogs.hpp>

namespace talvor::settings {

inline constexpr const char* file_name = "settings.ini";

// The folder the settings file lives in; empty when the system names none
// (no APPDATA, neither XDG_CONFIG_HOME nor HOME).
std::filesystem::path config_folder();

class Settings {
public:
    // Settings kept in memory only (no folder found): save() does nothing.
    Settings() = default;
    // Reads `file`: a missing one gives empty settings; a damaged one is set
    // aside as described above.
    static Settings load(std::filesystem::path file);

    // The entries of a settings file's text, or why it is not one: NUL bytes,
    // or a line that is neither blank, a "#" comment nor "key = value". An
    // entry whose key or value holds a carriage return (which no line of ours
    // can carry back) is left out.
    static std::expected<Settings, std::string> from_text(std::string_view text);
    // The file's text: a header line, then "key = value" per entry in key order.
    std::string to_text() const;

    // Writes every entry, atomically. The folder is created when missing.
    std::expected<void, std::string> save() const;

    std::optional<std::string> text(std::string_view key) const;
    std::optional<int> number(std::string_view key) const;
    // A value cannot hold a line break; one that does is not kept.
    void set(std::string_view key, std::string value);
    void set_number(std::string_view key, int value);

    const std::filesystem::path& file() const { return m_file; }
    // Where a damaged file was put at load, if one was.
    const std::optional<std::filesystem::path>& set_aside() const { return m_set_aside; }

private:
    std::filesystem::path m_file;
    std::map<std::string, std::string, std::less<>> m_values;
    std::optional<std::filesystem::path> m_set_aside;
};

// The file dialogs, opening in the folder where the same dialog (by its key)
// last chose something, and remembering the new folder in `settings` (saved
// at once). A dialog without a key neither opens in nor remembers a folder.
class RememberingDialogs final : public path_picker::dialogs::FileDialogs {
public:
    RememberingDialogs(path_picker::dialogs::FileDialogs& inner, Settings& settings)
        : m_inner(inner), m_settings(settings) {}
    std::expected<std::vector<std::filesystem::path>, path_picker::dialogs::DialogError> pick_files(
        const path_picker::dialogs::OpenFilesRequest& request) override;
    std::expected<std::optional<std::filesystem::path>, path_picker::dialogs::DialogError> save_file(
        const path_picker::dialogs::SaveFileRequest& request) override;
    std::expected<std::optional<std::filesystem::path>, path_picker::dialogs::DialogError> pick_folder(
        const path_picker::dialogs::FolderRequest& request) override;

    // The settings key of a dialog's folder.
    static std::string folder_key(std::string_view dialog_key) { return "folder." + std::string(dialog_key); }

private:
    std::optional<std::filesystem::path> remembered(std::string_view dialog_key) const;
    void remember(std::string_view dialog_key, const std::filesystem::path& chosen);
    void remember_folder(std::string_view dialog_key, const std::filesystem::path& folder);

    path_picker::dialogs::FileDialogs& m_inner;
    Settings& m_settings;
};

}  // namespace talvor::settings
