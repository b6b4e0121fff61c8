#pragma once
// The process-wide logging facade.
//
// Every record has a level, a target (the module path of its writer, such as
// "talvor" or "talvorlib::logic::multi_to_single_book::handle"), the source
// location and a message:
//
//     TLOG_INFO("talvor", "start program");
//     TLOG_DEBUG("talvorlib::logic::rule", "rule {} has no destination", rule_text);
//     TLOG_TRACE("talvorlib::logic::multi_to_single_book::handle", "set_value  ({}) -> {}", address, text);
//
// The message is a compile-time checked fmt format string; its arguments are
// not formatted at all when the record's level is switched off.
//
// Where records go:
//   - before any init: Error and Warn records go to standard error, the rest
//     nowhere, so that tests and tools that never initialise still see failures;
//   - after init(): the rotating file log/server.log, at the level of SPDLOG_LEVEL
//     (default "debug");
//   - after init_stderr(level): standard error, at the level of SPDLOG_LEVEL or
//     the given default.
// While a Capture is alive every record, whatever its level, is also kept in it.
//
// The level setting is a comma-separated list of entries, each either a
// bare level ("info") that applies to every target, or "target=level", which
// applies to that target and to the targets below it ("talvorlib::logic=warn"
// covers "talvorlib::logic::rule"); the longest matching target wins. Levels:
// off, error, warn (warning), info, debug, trace; letter case is ignored. A
// setting made of targeted entries only switches every other target off.
//
// Safe to call from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace core_utils::log {

// Trace is for records per cell or per position: a big job writes millions
// of them, so only a setting that asks for "trace" writes them.
enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE": the level as the record format prints it.
std::string_view to_string(Level level);

// Where the file logger writes and when it rotates.
struct FileOptions {
    // Created when missing, relative to the working directory.
    std::filesystem::path directory = "log";
    // The current file is <directory>/<base_name>.<suffix>; rotated ones are
    // <base_name>.1.<suffix> (newest) to <base_name>.<kept_files>.<suffix>.
    std::string base_name = "server";
    std::string suffix = "log";
    // A file is rotated before a record would take it past this size.
    std::size_t rotate_bytes = 100'000'000;
    // Rotated files kept; the oldest beyond that is deleted.
    std::size_t kept_files = 5;
};

// The environment variable that holds the level setting.
inline constexpr const char* level_env_var = "SPDLOG_LEVEL";
// The setting used when the variable is not set (or is blank).
inline constexpr std::string_view default_file_level = "debug";

// Starts the rotating file logger of the program (log/server.log). Fails with
// a description when SPDLOG_LEVEL is malformed or the log file cannot be
// opened (for example when the folder cannot be created). On failure the
// previous logger stays in place.
std::expected<void, std::string> init();
// The same with other file options; init() is init_file({}).
std::expected<void, std::string> init_file(const FileOptions& options);
// Records to standard error, for command-line tools: the level is taken from
// SPDLOG_LEVEL, or from default_level when it is not set. No folder, no file.
std::expected<void, std::string> init_stderr(std::string_view default_level = "warn");

// Writes any pending output of the current logger.
void flush();

// One record as a Capture keeps it.
struct Record {
    Level level = Level::Info;
    std::string target;
    std::string message;
    std::string file;
    int line = 0;

    bool operator==(const Record&) const = default;
};

// Keeps a copy of every record logged while it lives, at every level and
// whatever the level setting says, so tests can check log lines.
// Several captures may be alive at once; each sees every record.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // The records so far, oldest first.
    std::vector<Record> records() const;
    // The messages of the records of one level (and target, when not empty).
    std::vector<std::string> messages(Level level, std::string_view target = {}) const;
    // Whether a record with exactly this level, target and message was logged.
    bool contains(Level level, std::string_view target, std::string_view message) const;
    void clear();

    struct Sink;

private:
    std::shared_ptr<Sink> m_sink;
};

[[nodiscard]] inline std::unique_ptr<Capture> capture() { return std::make_unique<Capture>(); }

namespace detail {

// The most verbose level any target or capture may receive; records above it
// are dropped without a call into the library.
inline std::atomic<int> ceiling{static_cast<int>(Level::Warn)};

bool enabled_for_target(Level level, std::string_view target);
void write(Level level, std::string_view target, const char* file, int line, std::string_view message) noexcept;
void write_format_failure(Level level, std::string_view target, const char* file, int line,
                          std::string_view format_text) noexcept;

template <class... Args>
void emit(Level level, std::string_view target, const char* file, int line,
          fmt::format_string<Args...> format, Args&&... args) noexcept {
    try {
        write(level, target, file, line, fmt::format(format, std::forward<Args>(args)...));
    } catch (...) {
        write_format_failure(level, target, file, line, std::string_view(fmt::string_view(format)));
    }
}

}  // namespace detail

// Whether a record of this level and target would be written or captured.
inline bool enabled(Level level, std::string_view target) {
    return static_cast<int>(level) <= detail::ceiling.load(std::memory_order_relaxed) &&
           detail::enabled_for_target(level, target);
}

// The unformatted entry point, for callers that build the message themselves.
inline void write(Level level, std::string_view target, std::string_view message, const char* file = nullptr,
                  int line = 0) {
    if (enabled(level, target)) detail::write(level, target, file, line, message);
}

}  // namespace core_utils::log

#define TLOG_RECORD_(level, target, ...)                                                       \
    do {                                                                                       \
        if (::core_utils::log::enabled(level, target))                                         \
            ::core_utils::log::detail::emit(level, target, __FILE__, __LINE__, __VA_ARGS__);   \
    } while (false)

#define TLOG_ERROR(target, ...) TLOG_RECORD_(::core_utils::log::Level::Error, target, __VA_ARGS__)
#define TLOG_WARN(target, ...) TLOG_RECORD_(::core_utils::log::Level::Warn, target, __VA_ARGS__)
#define TLOG_INFO(target, ...) TLOG_RECORD_(::core_utils::log::Level::Info, target, __VA_ARGS__)
#define TLOG_DEBUG(target, ...) TLOG_RECORD_(::core_utils::log::Level::Debug, target, __VA_ARGS__)
#define TLOG_TRACE(target, ...) TLOG_RECORD_(::core_utils::log::Level::Trace, target, __VA_ARGS__)
