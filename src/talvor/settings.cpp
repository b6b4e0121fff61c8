/*
 * Reads, writes and repairs the program's "key = value" settings file, and wraps the file dialogs
 * so each keyed dialog reopens in its last folder. Settings::load checks the file exists, reads it
 * through read_text (size-limited), turns the text into entries with parse and, if either step
 * fails, renames the file aside under aside_name and keeps empty values. Entries live in one
 * ordered map whose std::less<> comparator lets lookups take a string_view without building a
 * string. RememberingDialogs reads "folder.<key>" before calling the wrapped dialog, then stores
 * the new folder and saves the settings right away.
 */
#include "talvor/settings.hpp"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <core_utils/atomic_file.hpp>
#include <core_utils/log.hpp>
#include <core_utils/utf8_path.hpp>

namespace talvor::settings {

namespace {

namespace fs = std::filesystem;
using core_utils::utf8_path::from_utf8;
using core_utils::utf8_path::to_utf8;

// The source name passed to every warning logged here.
constexpr const char* log_target = "talvor::settings";
// The first line to_text writes; parse skips it again as a "#" comment.
constexpr std::string_view header = "# Talvor settings";
// Far beyond what the program writes; a bigger file is not ours.
constexpr std::uintmax_t max_bytes = 1 << 20;

// Strips spaces and tabs at both ends, and also a carriage return at the end, so "\tkey \r"
// becomes "key".
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The entries of the file's text, or why it is not a settings file.
std::expected<std::map<std::string, std::string, std::less<>>, std::string> parse(std::string_view text) {
    std::map<std::string, std::string, std::less<>> values;
    // A NUL rejects the whole text before any line is read.
    if (text.find('\0') != std::string_view::npos) return std::unexpected("it holds NUL bytes");
    // Counts every line, blank and comment lines too, so an error names the line a text editor
    // would show.
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // With no newline left, the rest of the text is the last line and the loop ends after it.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        // A file saved by a Windows editor ends its lines in CR LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A line that is blank, or whose first non-blank character is '#', is skipped, so " #
        // note" is a comment too.
        if (trim(line).empty() || trim(line).front() == '#') continue;
        // Only the first '=' splits, so "a = b=c" gives key "a" and value "b=c".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || trim(line.substr(0, equals)).empty()) {
            return std::unexpected(fmt::format("line {} is no \"key = value\" entry", number));
        }
        // The value is everything after "= ", blanks at its ends included (a folder name may end in one).
        std::string_view value = line.substr(equals + 1);
        // Drops only one space, the one to_text writes after '='; "k =  x" keeps " x".
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        const std::string_view key = trim(line.substr(0, equals));
        // A carriage return left inside a key or value cannot come back through to_text and parse,
        // so the entry is dropped rather than failing the file.
        if (key.find('\r') != std::string_view::npos || value.find('\r') != std::string_view::npos) continue;
        // A key given twice keeps its last value.
        values.insert_or_assign(std::string(key), std::string(value));
    }
    return values;
}

// Returns the whole file as bytes, or the reason it was refused: the size lookup's error, a size
// above max_bytes, or a failure to open.
std::expected<std::string, std::string> read_text(const fs::path& file) {
    std::error_code error;
    // The size is checked before reading, so a file above 1 MiB (1048576 bytes) is never loaded
    // into memory.
    const auto size = fs::file_size(file, error);
    if (error) return std::unexpected(error.message());
    if (size > max_bytes) return std::unexpected(fmt::format("it is {} bytes long", size));
    // Binary mode keeps CR LF line ends as they are; parse removes the CR itself.
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected(std::string("it cannot be opened"));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "<file>.damaged-20261215-203001", or with a counter when that is taken.
fs::path aside_name(const fs::path& file) {
    // The stamp uses local time, so the name matches the clock the user sees.
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const std::string stamp = fmt::format("{:%Y%m%d-%H%M%S}", fmt::localtime(now));
    fs::path candidate = file;
    candidate += from_utf8(".damaged-" + stamp);
    for (int n = 2; fs::exists(candidate); ++n) {
        candidate = file;
        candidate += from_utf8(fmt::format(".damaged-{}-{}", stamp, n));
    }
    return candidate;
}

}  // namespace

fs::path config_folder() {
#ifdef _WIN32
    // An APPDATA that is set but empty counts as missing, and the result is empty.
    if (const wchar_t* appdata = _wgetenv(L"APPDATA"); appdata != nullptr && *appdata != L'\0') {
        return fs::path(appdata) / "Talvor";
    }
    return {};
#else
    // Only an absolute XDG_CONFIG_HOME (one starting with '/') is used; a relative one falls
    // through to HOME.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        return fs::path(xdg) / "talvor";
    }
    // With neither variable set, the empty path means there is no folder to save to.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return fs::path(home) / ".config" / "talvor";
    }
    return {};
#endif
}

// Unlike load, this leaves the file empty, so save() on the result writes nothing.
std::expected<Settings, std::string> Settings::from_text(std::string_view text) {
    auto values = parse(text);
    if (!values) return std::unexpected(values.error());
    Settings settings;
    settings.m_values = std::move(*values);
    return settings;
}

std::string Settings::to_text() const {
    std::string text(header);
    text += '\n';
    // The map is ordered, so entries come out sorted by key and the same settings always give the
    // same text.
    for (const auto& [key, value] : m_values) text += key + " = " + value + '\n';
    return text;
}

Settings Settings::load(fs::path file) {
    Settings settings;
    settings.m_file = std::move(file);
    std::error_code error;
    // If the existence check itself fails, the file counts as missing and the settings start
    // empty, with nothing set aside.
    if (!fs::exists(settings.m_file, error)) return settings;

    std::expected<std::string, std::string> text = read_text(settings.m_file);
    std::expected<std::map<std::string, std::string, std::less<>>, std::string> values =
        text ? parse(*text) : std::unexpected(text.error());
    if (values) {
        settings.m_values = std::move(*values);
        return settings;
    }
    const fs::path aside = aside_name(settings.m_file);
    // The rename takes the damaged file out of the way, so the next save does not overwrite what
    // the user might want back.
    fs::rename(settings.m_file, aside, error);
    if (error) {
        TLOG_WARN(log_target, "the settings file {} is damaged ({}) and cannot be set aside ({}); starting with defaults",
                  to_utf8(settings.m_file), values.error(), error.message());
    } else {
        TLOG_WARN(log_target, "the settings file {} is damaged ({}); set aside as {}, starting with defaults",
                  to_utf8(settings.m_file), values.error(), to_utf8(aside));
        // Set only when the rename worked, so set_aside() names a file that exists.
        settings.m_set_aside = aside;
    }
    return settings;
}

std::expected<void, std::string> Settings::save() const {
    // Settings with no file are kept in memory only; saving them reports success.
    if (m_file.empty()) return {};
    return core_utils::atomic_file::write_whole(m_file, to_text());
}

std::optional<std::string> Settings::text(std::string_view key) const {
    if (auto found = m_values.find(key); found != m_values.end()) return found->second;
    return std::nullopt;
}

std::optional<int> Settings::number(std::string_view key) const {
    const auto value = text(key);
    if (!value) return std::nullopt;
    int number = 0;
    // from_chars takes no leading blanks and no '+', so "12" gives 12, while " 12" or "+12" gives
    // nothing.
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
    // Text after the digits ("12px") or a value beyond int's range also gives nothing, never a
    // partial number.
    if (error != std::errc{} || end != value->data() + value->size()) return std::nullopt;
    return number;
}

void Settings::set(std::string_view key, std::string value) {
    // A rejected key or value is dropped without a word. A key may not hold '=', because parse
    // splits at the first '=' and "a=b" would read back as key "a".
    if (key.empty() || value.find_first_of("\r\n") != std::string::npos ||
        key.find_first_of("\r\n=") != std::string_view::npos) {
        return;
    }
    m_values.insert_or_assign(std::string(key), std::move(value));
}

// Stored as decimal text, which number() reads back exactly.
void Settings::set_number(std::string_view key, int value) { set(key, std::to_string(value)); }

std::optional<fs::path> RememberingDialogs::remembered(std::string_view dialog_key) const {
    if (dialog_key.empty()) return std::nullopt;
    const auto text = m_settings.text(folder_key(dialog_key));
    if (!text) return std::nullopt;
    fs::path folder = from_utf8(*text);
    std::error_code error;
    // A folder gone since (a USB stick, a renamed share) leaves the system's default.
    if (!fs::is_directory(folder, error)) return std::nullopt;
    return folder;
}

void RememberingDialogs::remember(std::string_view dialog_key, const fs::path& chosen) {
    // For a chosen file, the folder to remember is its parent.
    remember_folder(dialog_key, chosen.parent_path());
}

void RememberingDialogs::remember_folder(std::string_view dialog_key, const fs::path& folder) {
    if (dialog_key.empty() || folder.empty()) return;
    m_settings.set(folder_key(dialog_key), to_utf8(folder));
    // A failed save is only logged; the new folder is still kept in memory for this run.
    if (auto saved = m_settings.save(); !saved) TLOG_WARN(log_target, "settings not saved: {}", saved.error());
}

std::expected<std::vector<fs::path>, path_picker::dialogs::DialogError> RememberingDialogs::pick_files(
    const path_picker::dialogs::OpenFilesRequest& request) {
    path_picker::dialogs::OpenFilesRequest asked = request;
    // A start folder the caller gave wins; the remembered one is used only when none was given.
    if (!asked.start_folder) asked.start_folder = remembered(request.key);
    auto chosen = m_inner.pick_files(asked);
    // Only the first chosen file's folder is remembered; a cancelled or empty choice leaves the
    // old folder.
    if (chosen && !chosen->empty()) remember(request.key, chosen->front());
    return chosen;
}

std::expected<std::optional<fs::path>, path_picker::dialogs::DialogError> RememberingDialogs::save_file(
    const path_picker::dialogs::SaveFileRequest& request) {
    path_picker::dialogs::SaveFileRequest asked = request;
    if (!asked.start_folder) asked.start_folder = remembered(request.key);
    auto chosen = m_inner.save_file(asked);
    // Only an actual choice is remembered; a cancel (empty optional) or an error leaves the old
    // folder.
    if (chosen && *chosen) remember(request.key, **chosen);
    return chosen;
}

std::expected<std::optional<fs::path>, path_picker::dialogs::DialogError> RememberingDialogs::pick_folder(
    const path_picker::dialogs::FolderRequest& request) {
    path_picker::dialogs::FolderRequest asked = request;
    if (!asked.start_folder) asked.start_folder = remembered(request.key);
    auto chosen = m_inner.pick_folder(asked);
    // A folder dialog opens next time at the folder chosen, not above it.
    if (chosen && *chosen) remember_folder(request.key, **chosen);
    return chosen;
}

}  // namespace talvor::settings
