/*
 * Implements the logging facade: it parses the level setting into a Filter of per-target
 * directives, formats each record as one line of text, and routes records to the installed spdlog
 * logger and to every live Capture. All changing state lives in one State that is never destroyed
 * and is guarded by its mutex; init_file and init_stderr build a logger and a filter, then swap
 * both in through install. After every change to the filter or the captures, publish refreshes the
 * ceiling and two flags, which the inline enabled() reads without locking. detail::write then
 * holds the lock while it copies the record into each capture and, when the filter admits it,
 * passes it to spdlog.
 */
#include "core_utils/log.hpp"
#include "core_utils/utf8_path.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/chrono.h>
#include <spdlog/details/os.h>
#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace core_utils::log {

// The return after the switch covers a Level that holds none of the named values, since the switch
// has no default.
std::string_view to_string(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
    }
    return "INFO";
}

namespace {

// Filter levels: 0 = off, 1..5 the facade's levels (trace lets everything through).
constexpr int level_off = 0;
constexpr int level_trace = static_cast<int>(Level::Trace);

// One "target=level" entry; level uses the same 0..5 scale as Filter.
struct Directive {
    std::string target;
    int level = level_off;
};

struct Filter {
    int default_level = static_cast<int>(Level::Warn);
    // Longest target first, so the first match is the most specific one.
    std::vector<Directive> directives;

    // Returns the level of the first directive whose target equals the given one or is a prefix
    // followed by "::". With "a::b"=5 and "a"=2 sorted longest first, "a::b::c" gets 5, "a::x"
    // gets 2, and "ab" gets the default, because nothing follows "a" as "::".
    int level_for(std::string_view target) const {
        for (const auto& directive : directives) {
            if (target == directive.target) return directive.level;
            // The size test guarantees at least two characters after the prefix, so the substr can
            // hold the whole "::".
            if (target.size() > directive.target.size() + 1 && target.starts_with(directive.target) &&
                target.substr(directive.target.size(), 2) == "::")
                return directive.level;
        }
        return default_level;
    }

    // The most verbose level any target can receive; publish uses it to set the ceiling.
    int max_level() const {
        int level = default_level;
        for (const auto& directive : directives) level = std::max(level, directive.level);
        return level;
    }
};

std::string_view trim(std::string_view text) {
    // Casting to unsigned char keeps isspace defined for bytes above 127, such as those in UTF-8
    // text.
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The word is lowercased first, so "WARN" and "Warning" match; an unknown word gives nullopt and
// the caller reports it.
std::optional<int> parse_level_word(std::string_view word) {
    std::string lower;
    for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "off") return level_off;
    if (lower == "error") return static_cast<int>(Level::Error);
    if (lower == "warn" || lower == "warning") return static_cast<int>(Level::Warn);
    if (lower == "info") return static_cast<int>(Level::Info);
    if (lower == "debug") return static_cast<int>(Level::Debug);
    if (lower == "trace") return level_trace;
    return std::nullopt;
}

// Splits on commas and skips blank entries, so "info,,x=debug" is accepted. A later bare level
// replaces an earlier one, and it fails only on an unknown word, an empty target, or no entry at
// all.
std::expected<Filter, std::string> parse_levels(std::string_view levels) {
    auto fail = [&](std::string_view why) {
        return std::unexpected(fmt::format("invalid log level setting \"{}\": {}", levels, why));
    };
    Filter filter;
    bool has_default = false;
    bool has_entry = false;
    std::string_view rest = levels;
    while (true) {
        const auto comma = rest.find(',');
        // When no comma is left, substr(0, npos) takes the whole remainder as the last entry.
        const std::string_view entry = trim(rest.substr(0, comma));
        if (!entry.empty()) {
            has_entry = true;
            const auto equals = entry.find('=');
            if (equals == std::string_view::npos) {
                auto level = parse_level_word(entry);
                if (!level) return fail(fmt::format("unknown level \"{}\"", entry));
                filter.default_level = *level;
                has_default = true;
            } else {
                const std::string_view target = trim(entry.substr(0, equals));
                const std::string_view word = trim(entry.substr(equals + 1));
                if (target.empty()) return fail(fmt::format("no target before '=' in \"{}\"", entry));
                auto level = parse_level_word(word);
                if (!level) return fail(fmt::format("unknown level \"{}\"", word));
                // A repeated target keeps only its last level: "x=info,x=trace" leaves one
                // directive with trace.
                std::erase_if(filter.directives, [&](const Directive& d) { return d.target == target; });
                filter.directives.push_back({std::string(target), *level});
            }
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (!has_entry) return fail("no level given");
    // With only targeted entries, such as "x=debug", every other target is switched off.
    if (!has_default) filter.default_level = level_off;
    // Longest first is what makes level_for's first match the most specific one.
    std::stable_sort(filter.directives.begin(), filter.directives.end(),
                     [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
    return filter;
}

// The setting from the environment, or the fallback when the variable
// is unset or blank.
std::expected<Filter, std::string> filter_from_env(std::string_view fallback) {
    const char* value = std::getenv(level_env_var);
    // A variable that is set but malformed is an error here; it never falls back.
    if (value != nullptr && !trim(value).empty()) {
        auto filter = parse_levels(value);
        if (!filter) return std::unexpected(fmt::format("{} is malformed: {}", level_env_var, filter.error()));
        return filter;
    }
    return parse_levels(fallback);
}

// "[2024-05-01 13:45:09.123456 +08:00] INFO [src/talvor/main.cpp:12] start program"
class RecordFormatter final : public spdlog::formatter {
public:
    // Splits the time into whole seconds plus microseconds: 9.123456 s prints ".123456". An offset
    // of -330 minutes prints "-05:30". A null or empty file name, as from write() without a
    // location, prints "<unnamed>".
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        using namespace std::chrono;
        const auto since_epoch = msg.time.time_since_epoch();
        const auto seconds_part = duration_cast<seconds>(since_epoch);
        const auto micros = duration_cast<microseconds>(since_epoch - seconds_part).count();
        const std::tm local = spdlog::details::os::localtime(system_clock::to_time_t(msg.time));
        const int offset_minutes = spdlog::details::os::utc_minutes_offset(local);
        const int offset_abs = offset_minutes < 0 ? -offset_minutes : offset_minutes;
        const char* file = msg.source.filename != nullptr && *msg.source.filename != '\0' ? msg.source.filename
                                                                                          : "<unnamed>";
        fmt::format_to(std::back_inserter(dest), "[{:%Y-%m-%d %H:%M:%S}.{:06} {}{:02}:{:02}] {} [{}:{}] {}\n", local,
                       micros, offset_minutes < 0 ? '-' : '+', offset_abs / 60, offset_abs % 60,
                       level_name(msg.level), file, msg.source.line,
                       std::string_view(msg.payload.data(), msg.payload.size()));
    }

    // The formatter holds no state, so a clone is simply a fresh instance.
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<RecordFormatter>(); }

private:
    // err and any other spdlog level not listed here print as ERROR.
    static std::string_view level_name(spdlog::level::level_enum level) {
        switch (level) {
            case spdlog::level::trace: return "TRACE";
            case spdlog::level::debug: return "DEBUG";
            case spdlog::level::info: return "INFO";
            case spdlog::level::warn: return "WARN";
            default: return "ERROR";
        }
    }
};

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::Error: return spdlog::level::err;
        case Level::Warn: return spdlog::level::warn;
        case Level::Info: return spdlog::level::info;
        case Level::Debug: return spdlog::level::debug;
        case Level::Trace: return spdlog::level::trace;
    }
    return spdlog::level::info;
}

std::shared_ptr<spdlog::logger> make_logger(spdlog::sink_ptr sink) {
    auto logger = std::make_shared<spdlog::logger>("talvor", std::move(sink));
    logger->set_formatter(std::make_unique<RecordFormatter>());
    // The facade filters; the logger passes everything it is given.
    logger->set_level(spdlog::level::trace);
    // Records are written through at once, so a crash loses nothing already logged.
    logger->flush_on(spdlog::level::trace);
    return logger;
}

// Every field is read and written only while mutex is held.
struct State {
    std::mutex mutex;
    std::shared_ptr<spdlog::logger> logger;
    Filter filter;
    std::vector<std::shared_ptr<Capture::Sink>> captures;
};

// True when the filter has directives, so enabled_for_target must look up the target under the
// lock.
std::atomic<bool> filter_by_target{false};
// True while any Capture is alive; then every record goes through.
std::atomic<bool> capturing{false};

// The lambda runs once, under the language's thread-safe static initialisation. The first logger
// writes to standard error with a default Filter whose level is Warn, which is how Error and Warn
// records appear before any init.
State& state() {
    // Never destroyed: records logged while other statics are torn down must still find it.
    static State* instance = [] {
        auto* s = new State;
        s->logger = make_logger(std::make_shared<spdlog::sinks::stderr_sink_mt>());
        return s;
    }();
    return *instance;
}

// Called with the state locked, after the filter or the captures changed.
void publish(const State& s) {
    filter_by_target.store(!s.filter.directives.empty(), std::memory_order_relaxed);
    capturing.store(!s.captures.empty(), std::memory_order_relaxed);
    // Any live capture lifts the ceiling to trace so that every record reaches write. Without
    // captures, a default of info with "x=debug" gives a ceiling of 4, and trace records stop in
    // enabled().
    const int ceiling = s.captures.empty() ? std::min(s.filter.max_level(), level_trace) : level_trace;
    detail::ceiling.store(ceiling, std::memory_order_relaxed);
}

void install(std::shared_ptr<spdlog::logger> logger, Filter filter) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // The old logger is flushed before it is replaced, so its pending output is written.
    if (s.logger) s.logger->flush();
    s.logger = std::move(logger);
    s.filter = std::move(filter);
    publish(s);
}

}  // namespace

// records is guarded by the State mutex, not by a lock of its own.
struct Capture::Sink {
    std::vector<Record> records;
};

std::expected<void, std::string> init() { return init_file(FileOptions{}); }

std::expected<void, std::string> init_file(const FileOptions& options) {
    // The setting is parsed before any folder is touched, so a malformed setting creates nothing.
    // Every failure returns before install, so the old logger stays.
    auto filter = filter_from_env(default_file_level);
    if (!filter) return std::unexpected(filter.error());

    std::error_code ec;
    std::filesystem::create_directories(options.directory, ec);
    // is_directory catches a path that exists as something other than a folder, which is the only
    // case where ec is not set.
    if (ec || !std::filesystem::is_directory(options.directory)) {
        return std::unexpected(fmt::format("cannot create the log folder \"{}\": {}", utf8_path::to_utf8(options.directory),
                                           ec ? ec.message() : "a file of that name is in the way"));
    }
    const auto file = options.directory / (options.base_name + "." + options.suffix);
    std::shared_ptr<spdlog::logger> logger;
    try {
        // The native name: UTF-16 on Windows (spdlog built with wide file names), so
        // a log folder under a Chinese user name opens.
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(spdlog::filename_t(file.native()), options.rotate_bytes,
                                                                          options.kept_files);
        logger = make_logger(std::move(sink));
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("cannot open the log file \"{}\": {}", utf8_path::to_utf8(file), e.what()));
    }
    logger->flush();
    install(std::move(logger), std::move(*filter));
    return {};
}

std::expected<void, std::string> init_stderr(std::string_view default_level) {
    auto filter = filter_from_env(default_level);
    if (!filter) return std::unexpected(filter.error());
    try {
        install(make_logger(std::make_shared<spdlog::sinks::stderr_sink_mt>()), std::move(*filter));
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("cannot start the standard error logger: {}", e.what()));
    }
    return {};
}

void flush() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.logger) s.logger->flush();
}

namespace detail {

// The lock is taken only when directives exist and no capture is alive; otherwise the ceiling test
// in enabled() was enough.
bool enabled_for_target(Level level, std::string_view target) {
    if (capturing.load(std::memory_order_relaxed) || !filter_by_target.load(std::memory_order_relaxed)) return true;
    State& s = state();
    std::lock_guard lock(s.mutex);
    // The captures are checked again under the lock, since the flag may be stale by now.
    return !s.captures.empty() || static_cast<int>(level) <= s.filter.level_for(target);
}

// Each capture gets a copy whatever its level. The logger gets the record only when its level is
// at or below the filter's level for the target. Any exception, such as a failed allocation, is
// swallowed, as noexcept requires.
void write(Level level, std::string_view target, const char* file, int line, std::string_view message) noexcept {
    try {
        State& s = state();
        std::lock_guard lock(s.mutex);
        for (const auto& sink : s.captures) {
            sink->records.push_back(
                Record{level, std::string(target), std::string(message), file ? std::string(file) : std::string(), line});
        }
        if (s.logger && static_cast<int>(level) <= s.filter.level_for(target)) {
            s.logger->log(spdlog::source_loc{file, line, nullptr}, to_spdlog(level),
                          spdlog::string_view_t(message.data(), message.size()));
        }
    } catch (...) {
        // A record that cannot be written is dropped: logging never fails its caller.
    }
}

// Used when fmt::format throws; it records the raw format text in place of the message.
void write_format_failure(Level level, std::string_view target, const char* file, int line,
                          std::string_view format_text) noexcept {
    try {
        write(level, target, file, line, fmt::format("<cannot format the record \"{}\">", format_text));
    } catch (...) {
    }
}

}  // namespace detail

// Registering calls publish, which raises the ceiling to trace for as long as this capture lives.
Capture::Capture() : m_sink(std::make_shared<Sink>()) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.captures.push_back(m_sink);
    publish(s);
}

Capture::~Capture() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Removes by pointer identity, so other captures stay; publish may then lower the ceiling
    // again.
    std::erase(s.captures, m_sink);
    publish(s);
}

// Returns a copy made under the lock, so the caller reads it without holding the mutex.
std::vector<Record> Capture::records() const {
    std::lock_guard lock(state().mutex);
    return m_sink->records;
}

// An empty target matches records of every target.
std::vector<std::string> Capture::messages(Level level, std::string_view target) const {
    std::vector<std::string> out;
    for (const auto& record : records()) {
        if (record.level == level && (target.empty() || record.target == target)) out.push_back(record.message);
    }
    return out;
}

bool Capture::contains(Level level, std::string_view target, std::string_view message) const {
    const auto all = records();
    return std::any_of(all.begin(), all.end(), [&](const Record& r) {
        // All three fields must match exactly; no prefix matching as in the filter.
        return r.level == level && r.target == target && r.message == message;
    });
}

void Capture::clear() {
    std::lock_guard lock(state().mutex);
    m_sink->records.clear();
}

}  // namespace core_utils::log
