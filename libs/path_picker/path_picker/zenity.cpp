/*
 * Builds zenity command lines for the three FileDialogs dialogs, runs zenity as a child process
 * and turns its exit status and printed text into paths. The *_arguments functions share
 * add_common for the selection mode, title and filters, and folder_argument for the start folder.
 * run_process spawns the program with pipes on its standard output and error and reads both until
 * they close, then waits for the child. parse_answer splits the output on file_separator;
 * ZenityDialogs ties these steps together per dialog, logs start failures, and its single-result
 * dialogs keep only the first path.
 */
#include "path_picker/zenity.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <core_utils/log.hpp>

// Handed to posix_spawnp so the child inherits this process's environment, including the display
// settings zenity needs.
extern char** environ;

namespace path_picker::zenity {

namespace {

constexpr const char* log_target = "path_picker::zenity";

// GTK matches a filter's patterns letter case and all, while Windows and its
// users do not: data.XLSX must show under "*.xlsx" too, so each letter
// becomes a class of both its cases ("*.[xX][lL][sS]").
std::string any_case_pattern(const std::string& extension) {
    // For "Xls" this gives "*.[xX][lL][sS]"; a character with only one case is copied as it is, so
    // "mp3" gives "*.[mM][pP]3".
    std::string pattern = "*.";
    for (const char c : extension) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (lower == upper) {
            pattern += c;
        } else {
            pattern += {'[', lower, upper, ']'};
        }
    }
    return pattern;
}

// The patterns are separated by blanks: { "xls", "xlsx" } becomes "*.[xX][lL][sS]
// *.[xX][lL][sS][xX]".
std::string join_extensions(const std::vector<std::string>& extensions) {
    std::string patterns;
    for (const std::string& extension : extensions) {
        if (!patterns.empty()) patterns += ' ';
        patterns += any_case_pattern(extension);
    }
    return patterns;
}

void add_common(std::vector<std::string>& arguments, const std::string& title,
                const std::vector<dialogs::FileFilter>& filters) {
    // Always the first argument, so every dialog is a file selection; each caller adds its mode
    // flags after it.
    arguments.push_back("--file-selection");
    if (!title.empty()) arguments.push_back("--title=" + title);
    for (const dialogs::FileFilter& filter : filters) {
        // A filter without extensions is left out rather than passed with an empty pattern list.
        if (!filter.extensions.empty()) arguments.push_back("--file-filter=" + filter_argument(filter));
    }
}

// zenity starts in the folder of --filename; a trailing slash names the folder itself.
std::string folder_argument(const std::filesystem::path& folder) {
    std::string text = folder.string();
    // An empty path becomes "/", and "/home/a" becomes "/home/a/"; a path that already ends in a
    // slash is kept as it is.
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

}  // namespace

std::string filter_argument(const dialogs::FileFilter& filter) {
    return filter.name + " | " + join_extensions(filter.extensions);
}

std::vector<std::string> open_files_arguments(const dialogs::OpenFilesRequest& request) {
    std::vector<std::string> arguments;
    add_common(arguments, request.title, request.filters);
    // --multiple lets the user pick several files, which zenity prints joined by file_separator
    // for parse_answer to split.
    arguments.push_back("--multiple");
    arguments.push_back(std::string("--separator=") + file_separator);
    if (request.start_folder) arguments.push_back("--filename=" + folder_argument(*request.start_folder));
    return arguments;
}

std::vector<std::string> folder_arguments(const dialogs::FolderRequest& request) {
    std::vector<std::string> arguments;
    // An empty filter list, so only the selection flag and the title are added.
    add_common(arguments, request.title, {});
    arguments.push_back("--directory");
    if (request.start_folder) arguments.push_back("--filename=" + folder_argument(*request.start_folder));
    return arguments;
}

std::vector<std::string> save_file_arguments(const dialogs::SaveFileRequest& request) {
    std::vector<std::string> arguments;
    add_common(arguments, request.title, request.filters);
    arguments.push_back("--save");
    arguments.push_back("--confirm-overwrite");
    // With a start folder the name is appended to it, e.g. "/home/a/" + "report.xlsx"; with an
    // empty name only the folder is passed.
    if (request.start_folder) {
        arguments.push_back("--filename=" + folder_argument(*request.start_folder) + request.file_name);
    } else if (!request.file_name.empty()) {
        arguments.push_back("--filename=" + request.file_name);
    }
    return arguments;
}

std::expected<std::vector<std::filesystem::path>, dialogs::DialogError> parse_answer(const ProcessOutput& output) {
    // zenity answers 1 both for "cancelled" and for "could not open a
    // window"; only the second prints the reason.
    if (output.exit_code == 1 && output.standard_error.find("cannot open display") != std::string::npos) {
        return std::unexpected("the file dialog cannot be shown: cannot open display");
    }
    if (output.exit_code == 1) {
        return std::vector<std::filesystem::path>{};
    }
    // Any other status, including -1 for a child ended by a signal, is an error that carries the
    // number.
    if (output.exit_code != 0) {
        return std::unexpected("the file dialog failed (zenity exit status " + std::to_string(output.exit_code) +
                               ")");
    }
    std::string_view text = output.standard_output;
    // zenity ends its answer with one newline; a file name may itself end in
    // one, so only that last character is dropped.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    std::vector<std::filesystem::path> paths;
    // Splits on file_separator: "a", separator, "b" yields "a" then "b"; empty pieces, such as the
    // one between two separators in a row, are skipped.
    while (!text.empty()) {
        const std::size_t end = text.find(file_separator);
        const std::string_view item = text.substr(0, end);
        if (!item.empty()) paths.emplace_back(std::string(item));
        // The last piece has no separator after it, so find returned npos and the loop ends here.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return paths;
}

std::expected<ProcessOutput, std::string> run_process(const std::string& program,
                                                      const std::vector<std::string>& arguments) {
    int out_pipe[2];
    int err_pipe[2];
    // O_CLOEXEC keeps these pipe ends out of the child, except for the two dup2 copies that become
    // its stdout and stderr.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        return std::unexpected(std::string("cannot create a pipe: ") + std::strerror(errno));
    }
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        // On failure the first pipe is closed, so no descriptors are left open.
        close(out_pipe[0]);
        close(out_pipe[1]);
        return std::unexpected(std::string("cannot create a pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);

    // argv[0] is the program name, followed by the arguments; argv points into argv_text, which
    // must stay alive until the spawn is done.
    std::vector<std::string> argv_text;
    argv_text.reserve(arguments.size() + 1);
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argv_text) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends right after spawning; otherwise the pipes would never
    // report end of file and the read loop below would not end.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        // posix_spawnp returns the error number instead of setting errno, hence strerror(spawned).
        return std::unexpected("cannot start " + program + ": " + std::strerror(spawned));
    }

    // Both pipes are drained together so that a child writing much to one
    // never blocks while we wait on the other.
    ProcessOutput output;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&output.standard_output, &output.standard_error};
    int open_fds = 2;
    char buffer[4096];
    // Runs until both pipes have reached end of file or a read error; each readable pipe gives at
    // most 4096 bytes per round.
    while (open_fds > 0) {
        // A poll interrupted by a signal is retried; any other poll failure stops reading, and the
        // pipes still open are closed below.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }

    int status = 0;
    // Reaps the child, retrying when a signal interrupts the wait, so it does not stay behind as a
    // zombie.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::unexpected("cannot wait for " + program + ": " + std::strerror(errno));
        }
    }
    // A child killed by a signal has no exit status and is reported as -1, which parse_answer
    // treats as an error.
    output.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

std::expected<std::vector<std::filesystem::path>, dialogs::DialogError> ZenityDialogs::pick_files(
    const dialogs::OpenFilesRequest& request) {
    // Only a start failure is logged here; zenity's own failures are turned into a DialogError by
    // parse_answer.
    auto output = run_process(m_program, open_files_arguments(request));
    if (!output) {
        TLOG_ERROR(log_target, "{}", output.error());
        return std::unexpected(output.error());
    }
    return parse_answer(*output);
}

std::expected<std::optional<std::filesystem::path>, dialogs::DialogError> ZenityDialogs::save_file(
    const dialogs::SaveFileRequest& request) {
    auto output = run_process(m_program, save_file_arguments(request));
    if (!output) {
        TLOG_ERROR(log_target, "{}", output.error());
        return std::unexpected(output.error());
    }
    auto paths = parse_answer(*output);
    if (!paths) return std::unexpected(paths.error());
    // The empty list from a cancel becomes nullopt; if zenity printed more than one path, only the
    // first is kept.
    if (paths->empty()) return std::optional<std::filesystem::path>{};
    return std::optional<std::filesystem::path>(paths->front());
}

std::expected<std::optional<std::filesystem::path>, dialogs::DialogError> ZenityDialogs::pick_folder(
    const dialogs::FolderRequest& request) {
    auto output = run_process(m_program, folder_arguments(request));
    if (!output) {
        TLOG_ERROR(log_target, "{}", output.error());
        return std::unexpected(output.error());
    }
    auto paths = parse_answer(*output);
    if (!paths) return std::unexpected(paths.error());
    // The same mapping as save_file: a cancel gives nullopt, otherwise the first path is returned.
    if (paths->empty()) return std::optional<std::filesystem::path>{};
    return std::optional<std::filesystem::path>(paths->front());
}

}  // namespace path_picker::zenity
