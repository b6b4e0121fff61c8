// The real zenity on a private Xvfb display: the arguments we build are ones
// zenity accepts, and what it prints is read back as the chosen file.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <path_picker/zenity.hpp>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using path_picker::dialogs::FileFilter;
using path_picker::zenity::run_process;
using path_picker::zenity::ZenityDialogs;

bool on_path(const std::string& program) {
    const auto found = run_process("sh", {"-c", "command -v \"$0\"", program});
    return found && found->exit_code == 0;
}

// An X server of our own for the length of one test.
class PrivateDisplay {
public:
    PrivateDisplay() {
        // The server picks a free display number itself and writes it to the
        // pipe once it accepts clients (-displayfd), so parallel tests never
        // race for the same number.
        int ready_pipe[2];
        if (pipe(ready_pipe) != 0) return;
        std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // The read end goes first: it may itself be descriptor 3, where the write end must land.
        posix_spawn_file_actions_addclose(&actions, ready_pipe[0]);
        posix_spawn_file_actions_adddup2(&actions, ready_pipe[1], 3);
        if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(ready_pipe[1]);
        std::string number;
        char c = 0;
        while (m_pid != 0 && read(ready_pipe[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        close(ready_pipe[0]);
        if (number.empty()) {
            stop();
            return;
        }
        m_display = ":" + number;
        m_previous = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
        setenv("DISPLAY", m_display.c_str(), 1);
    }
    ~PrivateDisplay() {
        if (!m_display.empty()) {
            if (m_previous.empty()) {
                unsetenv("DISPLAY");
            } else {
                setenv("DISPLAY", m_previous.c_str(), 1);
            }
        }
        stop();
    }
    bool ready() const { return m_pid != 0 && !m_display.empty(); }
    // Ends the server, and with it any dialog still open on it.
    void stop() {
        if (m_pid != 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = 0;
        }
    }

private:
    std::string m_display;
    pid_t m_pid = 0;
    std::string m_previous;
};

// Waits for the dialog titled `title`, then types `keys` into it as a person
// would, until the dialog has closed. A dialog still open when the typing gives
// up is closed by ending the X server, so a test that went wrong fails instead
// of waiting for ever.
class DialogAnswer {
public:
    DialogAnswer(PrivateDisplay& display, std::string title, std::vector<std::vector<std::string>> keys)
        : m_worker([this, &display, title = std::move(title), keys = std::move(keys)] {
              m_typed = type_into(title, keys, m_trace);
              std::unique_lock lock(m_mutex);
              if (!m_closed.wait_for(lock, std::chrono::seconds(30), [this] { return m_done; })) {
                  display.stop();
              }
          }) {}
    // The dialog returned; true when every key went in.
    bool finish() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_closed.notify_all();
        m_worker.join();
        return m_typed;
    }
    // What went wrong, for the failure message.
    const std::string& trace() const { return m_trace; }

private:
    using Clock = std::chrono::steady_clock;
    // How long a loaded machine may take to show a dialog and let it take keys.
    static constexpr auto patience = std::chrono::seconds(120);

    static bool xdotool(std::vector<std::string> command) {
        command.insert(command.begin(), {"10", "xdotool"});
        const auto done = run_process("timeout", command);
        return done && done->exit_code == 0;
    }

    static bool window_open(const std::string& title) { return xdotool({"search", "--onlyvisible", "--name", title}); }

    // Whether the X server shows the window (mapped, with all its parents).
    static bool viewable(const std::string& window) {
        const auto info = run_process("timeout", {"10", "xwininfo", "-id", window});
        return info && info->exit_code == 0 && info->standard_output.find("IsViewable") != std::string::npos;
    }

    // Polls `done` every 200 ms until it holds or `until` passes.
    template <class Done>
    static bool wait_for(Done done, Clock::time_point until) {
        while (!done()) {
            if (Clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return true;
    }

    static bool type_into(const std::string& title, const std::vector<std::vector<std::string>>& keys,
                          std::string& trace) {
        const auto give_up = Clock::now() + patience;
        const auto found = run_process("timeout", {"120", "xdotool", "search", "--sync", "--onlyvisible", "--name", title});
        if (!found || found->exit_code != 0) {
            trace = "the dialog never appeared";
            return false;
        }
        const std::string window = found->standard_output.substr(0, found->standard_output.find('\n'));
        if (!wait_for([&] { return viewable(window); }, give_up)) {
            trace = "the dialog never became viewable";
            return false;
        }
        // The window shows before GTK listens to keys, and on a busy machine
        // keys can be lost: the keys are chosen so that typing them again does
        // no harm, and they go in again, each time waiting longer for the
        // dialog to close, until it has closed or patience runs out.
        for (int attempt = 1; Clock::now() < give_up; ++attempt) {
            // Without a window manager nothing gives the dialog the keyboard, so we do.
            if (!xdotool({"windowfocus", "--sync", window}) || !xdotool({"mousemove", "--window", window, "20", "20"})) {
                if (!window_open(title)) return true;
                trace += "cannot focus window " + window + "; ";
                continue;
            }
            for (const auto& command : keys) {
                if (!xdotool(command)) {
                    trace += "xdotool " + command.front() + " failed; ";
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            const auto closed_by = std::min(give_up, Clock::now() + std::chrono::seconds(2 * attempt));
            if (wait_for([&] { return !window_open(title); }, closed_by)) return true;
            trace += "still open after attempt " + std::to_string(attempt) + "; ";
        }
        return false;
    }

    std::mutex m_mutex;
    std::condition_variable m_closed;
    bool m_done = false;
    bool m_typed = false;
    std::string m_trace;
    std::thread m_worker;
};

struct Folder {
    Folder() {
        path = fs::temp_directory_path() / ("talvor_zenity_desktop_" + std::to_string(getpid())) / "门店 1";
        fs::create_directories(path);
        std::ofstream(path / "a b.xlsx") << "x";
    }
    ~Folder() { fs::remove_all(path.parent_path()); }
    fs::path path;
};

TEST(ZenityDesktop, the_real_dialogs_return_the_files_a_person_chose_or_nothing_on_escape) {
    for (const char* program : {"Xvfb", "xdotool", "zenity", "timeout"}) {
        if (!on_path(program)) GTEST_SKIP() << program << " is not installed";
    }
    PrivateDisplay display;
    ASSERT_TRUE(display.ready());
    Folder folder;
    ZenityDialogs dialogs;

    const std::string chosen = (folder.path / "a b.xlsx").string();
    DialogAnswer typing(display, "Talvor 选择 \"文件\"",
                        {{"key", "ctrl+l"}, {"key", "ctrl+a"}, {"type", "--delay", "30", chosen}, {"key", "Return"}});
    const auto picked = dialogs.pick_files(
        {"Talvor 选择 \"文件\"", {FileFilter{"Excel files", {"xls", "xlsx"}}}, folder.path});
    ASSERT_TRUE(typing.finish()) << typing.trace();
    ASSERT_TRUE(picked) << picked.error();
    EXPECT_EQ(*picked, std::vector<fs::path>{folder.path / "a b.xlsx"});

    DialogAnswer naming(display, "Talvor 保存", {{"key", "ctrl+a"}, {"type", "--delay", "30", "新 输出.xlsx"}, {"key", "Return"}});
    const auto saved = dialogs.save_file({"Talvor 保存", {FileFilter{"Files", {"xlsx"}}}, folder.path, ""});
    ASSERT_TRUE(naming.finish()) << naming.trace();
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, std::optional<fs::path>(folder.path / "新 输出.xlsx"));

    DialogAnswer escaping(display, "Talvor 取消", {{"key", "Escape"}});
    const auto cancelled = dialogs.save_file({"Talvor 取消", {}, folder.path, ""});
    ASSERT_TRUE(escaping.finish()) << escaping.trace();
    ASSERT_TRUE(cancelled) << cancelled.error();
    EXPECT_FALSE(cancelled->has_value());
}

}  // namespace
