/*
 * Runs a child through posix_spawnp in its own process group, with its standard output and error
 * on pipes, its input from a pipe or /dev/null, and an environment made of ours with the options'
 * variables on top. After the spawn the parent closes its copies of the child's pipe ends, writes
 * any input, then polls both outputs until each reaches end of file or the deadline passes. On
 * timeout it kills the whole group. It then reaps the child with waitpid, still keeping the
 * deadline, and turns the wait status into an exit code.
 */
#include "support/process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The caller's environment, which child_environment copies; the program has to declare it itself.
extern char** environ;

namespace test_support {

namespace {

// Owns both ends of one pipe, opened with O_CLOEXEC so the child keeps only the copies that dup2
// places on descriptors 0, 1 and 2. A closed end is -1, so closing it twice does nothing, and the
// destructor closes whatever is still open, also on early returns.
class Pipe {
public:
    Pipe() {
        if (::pipe2(m_fds, O_CLOEXEC) != 0) {
            m_fds[0] = m_fds[1] = -1;
        }
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool valid() const { return m_fds[0] >= 0; }
    int read_end() const { return m_fds[0]; }
    int write_end() const { return m_fds[1]; }
    void close_read() { close_fd(m_fds[0]); }
    void close_write() { close_fd(m_fds[1]); }

private:
    static void close_fd(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    int m_fds[2] = {-1, -1};
};

// Ours first, then options.env, in one map, so an option replaces a variable of the same name.
// Example: PATH=/bin inherited plus {"PATH", "/x"} gives the single entry PATH=/x. Entries without
// '=' are dropped, and the result comes out sorted by name.
std::vector<std::string> child_environment(const ProcessOptions& options) {
    std::map<std::string, std::string> vars;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        auto eq = text.find('=');
        if (eq != std::string_view::npos) {
            vars[std::string(text.substr(0, eq))] = std::string(text.substr(eq + 1));
        }
    }
    for (const auto& [name, value] : options.env) {
        vars[name] = value;
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : vars) {
        result.push_back(name + "=" + value);
    }
    return result;
}

// Pointers into the strings' own buffers, ended by the null pointer the spawn arrays need. They
// stay valid only while `texts` lives unchanged, which is why run_process keeps its copies alive
// until posix_spawnp returns.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// Example: exit(3) gives 3, and a SIGKILL (signal 9) gives 137; a status that is neither gives -1.
int exit_code_of(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

}  // namespace

std::string ProcessOutput::describe() const {
    std::string text = "exit " + std::to_string(exit_code);
    if (timed_out) {
        text += " (timed out)";
    }
    if (!err.empty()) {
        text += ": " + err;
    } else if (!out.empty()) {
        text += ": " + out;
    }
    return text;
}

std::expected<ProcessOutput, std::string> run_process(const std::vector<std::string>& argv,
                                                      const ProcessOptions& options) {
    if (argv.empty()) {
        return std::unexpected("run_process: empty argument vector");
    }
    Pipe out_pipe, err_pipe, in_pipe;
    if (!out_pipe.valid() || !err_pipe.valid() || !in_pipe.valid()) {
        return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.input) {
        posix_spawn_file_actions_adddup2(&actions, in_pipe.read_end(), STDIN_FILENO);
    } else {
        // Without input the child reads /dev/null and sees end of file at once, rather than
        // sharing the caller's standard input.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out_pipe.write_end(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe.write_end(), STDERR_FILENO);
    if (!options.working_dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
    }

    // Its own process group, so that a timeout also ends what the child started
    // (LibreOffice's launcher runs the real office as a grandchild).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's pid its group id, so kill(-pid, ...) below reaches the whole
    // group.
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<std::string> args = argv;
    std::vector<std::string> env = child_environment(options);
    auto arg_ptrs = c_strings(args);
    auto env_ptrs = c_strings(env);

    pid_t pid = 0;
    int spawn_error = ::posix_spawnp(&pid, args[0].c_str(), &actions, &attributes, arg_ptrs.data(), env_ptrs.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawn_error != 0) {
        return std::unexpected("cannot start " + argv[0] + ": " + std::strerror(spawn_error));
    }

    // A pipe reports end of file only when every write end is closed, so while we hold our copies
    // the reads below would never finish.
    out_pipe.close_write();
    err_pipe.close_write();
    in_pipe.close_read();
    if (options.input) {
        // Inputs of tests are small; a pipe buffer holds them, so no writer thread is needed.
        const std::string& input = *options.input;
        std::size_t written = 0;
        while (written < input.size()) {
            ssize_t n = ::write(in_pipe.write_end(), input.data() + written, input.size() - written);
            if (n <= 0) {
                break;
            }
            written += static_cast<std::size_t>(n);
        }
    }
    // Closing the write end gives the child end of file on its input, whether or not any input was
    // written.
    in_pipe.close_write();

    ProcessOutput output;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    bool out_open = true, err_open = true;
    char buffer[8192];
    // Both outputs are read as data arrives, so a child that fills one pipe while we wait on the
    // other cannot stall. Each side drops out at end of file or on a read error other than EINTR.
    while (out_open || err_open) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            output.timed_out = true;
            ::kill(-pid, SIGKILL);
            break;
        }
        pollfd fds[2] = {{out_open ? out_pipe.read_end() : -1, POLLIN, 0},
                         {err_open ? err_pipe.read_end() : -1, POLLIN, 0}};
        // Waits at most a second at a time, so the deadline is checked again even when nothing
        // arrives. Example: with 2500 ms left, poll waits 1000 ms.
        int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) {
            ::kill(-pid, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // An entry whose fd is -1 is ignored by poll and skipped here. POLLHUP also sets
            // revents; the read then returns 0, which closes that side.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? output.out : output.err).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                (i == 0 ? out_open : err_open) = false;
            }
        }
    }

    int status = 0;
    while (true) {
        // After a timeout the group has been killed, so a blocking wait ends soon. Otherwise
        // WNOHANG lets the loop keep checking the deadline.
        pid_t done = ::waitpid(pid, &status, output.timed_out ? 0 : WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            break;
        }
        if (done == 0) {
            // The pipes closed but the child still runs (it closed its outputs):
            // keep the deadline.
            if (std::chrono::steady_clock::now() >= deadline) {
                output.timed_out = true;
                ::kill(-pid, SIGKILL);
            } else {
                ::usleep(10'000);
            }
        }
    }
    output.exit_code = exit_code_of(status);
    return output;
}

}  // namespace test_support
