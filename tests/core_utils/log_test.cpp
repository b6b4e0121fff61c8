/*
 * Tests of the logging setup: `init` reads the level from the environment variable and writes to
 * log/server.log under the working directory, while `init_file` and `init_stderr` choose another
 * folder or standard error. The fixture gives each test a fresh working directory, clears the
 * level variable and restores it and TZ afterwards. The tests cover the record layout with local
 * time and source location, per-target levels matched by longest module prefix, malformed levels,
 * folders that cannot be created, rotation by size, capture of every record, and records that are
 * switched off never formatting their arguments. A failed `init` keeps the previous logger.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include <core_utils/log.hpp>

namespace fs = std::filesystem;
namespace tlog = core_utils::log;
using tlog::Level;

namespace {

// Binary mode so the text compared is exactly the bytes the logger wrote.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Counts how often it was formatted, to show what a switched-off record costs.
struct Counted {
    // Each formatting increments this counter and prints the new value, so the first formatting
    // shows 1.
    int* formatted;
};

}  // namespace

// Lets `Counted` go into a record's arguments; it must sit in fmt's namespace, outside the
// anonymous one.
template <>
struct fmt::formatter<Counted> : fmt::formatter<int> {
    auto format(const Counted& value, fmt::format_context& ctx) const {
        return fmt::formatter<int>::format(++*value.formatted, ctx);
    }
};

// Each test runs in a fresh working directory with SPDLOG_LEVEL and TZ of its own.
class Logging : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved so `TearDown` can leave the test folder before removing it.
        m_old_cwd = fs::current_path();
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name keep concurrently running test processes from sharing a folder;
        // `remove_all` clears any leftovers first.
        m_dir = fs::temp_directory_path() /
                ("talvor_log_" + std::to_string(::getpid()) + "_" + test->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        fs::current_path(m_dir);
        // Saved, then cleared, so every test starts without a level unless it sets one.
        m_old_level = saved(tlog::level_env_var);
        m_old_tz = saved("TZ");
        ::unsetenv(tlog::level_env_var);
    }

    void TearDown() override {
        // Lets go of the test's log file before its folder is removed.
        ::unsetenv(tlog::level_env_var);
        // Cleared before this call so a malformed level left by a test cannot make the switch to
        // standard error fail.
        EXPECT_TRUE(tlog::init_stderr("warn").has_value());
        fs::current_path(m_old_cwd);
        restore(tlog::level_env_var, m_old_level);
        restore("TZ", m_old_tz);
        ::tzset();
        // The read-only test removes write permission, without which `remove_all` could not delete
        // the folder's contents.
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(m_dir);
    }

    static void set_level(const char* levels) { ::setenv(tlog::level_env_var, levels, 1); }

    fs::path m_dir;

private:
    // An optional, so a variable that was unset is unset again afterwards rather than set to
    // empty.
    static std::optional<std::string> saved(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }

    fs::path m_old_cwd;
    std::optional<std::string> m_old_level;
    std::optional<std::string> m_old_tz;
};

TEST_F(Logging, at_level_info_debug_records_stay_out_of_the_file) {
    set_level("info");
    // "info" switches debug off for every target, so only the info record reaches the file.
    ASSERT_TRUE(tlog::init().has_value());
    TLOG_DEBUG("talvor", "load system font...");
    TLOG_INFO("talvor", "start program");
    tlog::flush();

    const std::string text = read_file("log/server.log");
    EXPECT_TRUE(has(text, "start program")) << text;
    EXPECT_FALSE(has(text, "load system font...")) << text;
}

TEST_F(Logging, without_a_level_debug_records_are_written_and_trace_records_are_not) {
    ASSERT_FALSE(fs::exists("log"));
    ASSERT_TRUE(tlog::init().has_value());
    int formatted = 0;
    TLOG_DEBUG("wizard_step::core::wizard", "build wizard handler...");
    // The file does not take trace records, so the `Counted` argument must never be formatted.
    TLOG_TRACE("talvorlib::logic::multi_to_single_book::handle", "set_value  (A1) -> {}", Counted{&formatted});
    tlog::flush();
    const std::string text = read_file("log/server.log");
    EXPECT_TRUE(has(text, "build wizard handler...")) << text;
    EXPECT_FALSE(has(text, "set_value")) << text;
    // A per-cell record the file does not take costs no formatting either.
    EXPECT_EQ(formatted, 0);

    set_level("trace");
    // A second `init` replaces the first logger and now takes trace records; each record's layout
    // is "] TRACE [file:line] message" and a newline.
    ASSERT_TRUE(tlog::init().has_value());
    TLOG_TRACE("talvorlib::logic::multi_to_single_book::handle", "set_value  (A2) -> x");
    tlog::flush();
    EXPECT_TRUE(std::regex_search(read_file("log/server.log"),
                                  std::regex(R"(\] TRACE \[[^\]]*log_test\.cpp:\d+\] set_value  \(A2\) -> x\n)")));
}

TEST_F(Logging, records_carry_local_time_level_and_source_location) {
    // Eight hours east of UTC, without needing the time zone database.
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
    // TZ is set and `tzset` called before `init`, so the stamps use the +08:00 offset.
    ASSERT_TRUE(tlog::init().has_value());
    TLOG_INFO("talvor", "start program");
    // Written without a source location, which appears as "<unnamed>:0".
    tlog::write(Level::Warn, "talvor", "no source");
    // The {:?} spec writes the text quoted, as the third line expects.
    TLOG_ERROR("talvor", "Step failed: {:?}", "invalid config");
    tlog::flush();

    std::istringstream lines(read_file("log/server.log"));
    std::string first, second, third;
    ASSERT_TRUE(std::getline(lines, first));
    ASSERT_TRUE(std::getline(lines, second));
    ASSERT_TRUE(std::getline(lines, third));
    // Local date and time to microseconds, then the offset from UTC.
    const std::string stamp = R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6} \+08:00\] )";
    EXPECT_TRUE(std::regex_match(first, std::regex(stamp + R"(INFO \[tests/core_utils/log_test\.cpp:\d+\] start program)")))
        << first;
    EXPECT_TRUE(std::regex_match(second, std::regex(stamp + R"(WARN \[<unnamed>:0\] no source)"))) << second;
    EXPECT_TRUE(std::regex_match(third, std::regex(stamp + R"(ERROR \[.*\] Step failed: "invalid config")")))
        << third;

    // The stamp is the local date and hour, not UTC's.
    const std::time_t now = std::time(nullptr);
    // The hour is taken from the C library's local time, which follows the same TZ.
    std::tm local{};
    ::localtime_r(&now, &local);
    char hour[32];
    std::strftime(hour, sizeof hour, "[%Y-%m-%d %H:", &local);
    EXPECT_TRUE(first.starts_with(hour)) << first << " vs " << hour;
}

TEST_F(Logging, a_malformed_level_is_an_error_and_creates_nothing) {
    // Unknown level, empty target, empty level, empty entry, doubled '=' and a space in place of a
    // comma; each must fail naming the variable and the value, with no log folder made.
    for (const char* levels : {"verbose", "talvor=loud", "=info", "info,talvor=", ",", "talvor==info", "info debug"}) {
        set_level(levels);
        auto started = tlog::init();
        ASSERT_FALSE(started.has_value()) << levels;
        EXPECT_TRUE(has(started.error(), "SPDLOG_LEVEL")) << started.error();
        EXPECT_TRUE(has(started.error(), levels)) << started.error();
        EXPECT_FALSE(fs::exists("log")) << levels;
    }
}

TEST_F(Logging, a_folder_that_cannot_be_created_is_an_error_and_the_old_logger_stays) {
    // A working file logger, to show that the failing `init` below leaves it in place.
    ASSERT_TRUE(tlog::init_file({.directory = "first"}).has_value());

    // A plain file named "log" blocks creating the folder of that name; the error names it in
    // quotes.
    std::ofstream("log") << "a file where the folder should be";
    auto started = tlog::init();
    ASSERT_FALSE(started.has_value());
    EXPECT_TRUE(has(started.error(), "\"log\"")) << started.error();

    TLOG_INFO("talvor", "still logging");
    tlog::flush();
    EXPECT_TRUE(has(read_file("first/server.log"), "still logging"));
}

TEST_F(Logging, a_read_only_working_directory_is_an_error) {
    // The superuser ignores permissions, so the test would not fail as intended.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    // Read and execute only: the folder can be entered but nothing can be created in it.
    fs::permissions(m_dir, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    auto started = tlog::init();
    EXPECT_FALSE(started.has_value());
    EXPECT_FALSE(fs::exists("log"));
}

TEST_F(Logging, targets_take_the_level_of_their_longest_matching_entry) {
    // Spaces after commas are allowed and level names ignore case, as "ERROR" shows.
    set_level("warn, talvorlib::logic=debug, talvorlib::logic::rule=ERROR");
    ASSERT_TRUE(tlog::init().has_value());
    // Each case says whether a record at that level for that target passes the filter.
    struct Case { Level level; const char* target; bool written; };
    const Case cases[] = {
        {Level::Debug, "talvorlib::logic", true},
        {Level::Debug, "talvorlib::logic::multi_to_single_book::handle", true},
        {Level::Error, "talvorlib::logic::rule", true},
        {Level::Warn, "talvorlib::logic::rule", false},
        {Level::Warn, "talvorlib::logic::rule::detail", false},
        // A longer name is not a module below the entry.
        {Level::Debug, "talvorlib::logicx", false},
        {Level::Warn, "talvorlib::logicx", true},
        {Level::Info, "talvor", false},
        {Level::Warn, "talvor", true},
    };
    for (const auto& c : cases) {
        // The filter's answer and what actually reaches the file must agree.
        EXPECT_EQ(tlog::enabled(c.level, c.target), c.written) << c.target << " " << tlog::to_string(c.level);
        tlog::write(c.level, c.target, fmt::format("from {} at {}", c.target, tlog::to_string(c.level)));
    }
    tlog::flush();
    const std::string text = read_file("log/server.log");
    for (const auto& c : cases) {
        EXPECT_EQ(has(text, fmt::format("from {} at {}\n", c.target, tlog::to_string(c.level))), c.written)
            << c.target << " " << tlog::to_string(c.level);
    }

    // Targeted entries alone switch every other target off.
    set_level("talvor=info");
    // With only a targeted entry there is no default level, so an error record of another target
    // is dropped.
    ASSERT_TRUE(tlog::init().has_value());
    EXPECT_TRUE(tlog::enabled(Level::Info, "talvor"));
    EXPECT_FALSE(tlog::enabled(Level::Error, "wizard_step::core::wizard"));
}

TEST_F(Logging, files_rotate_by_size_and_only_the_newest_are_kept) {
    // Rotation at 4096 bytes keeping two older files: server.log, server.1.log and server.2.log at
    // most.
    ASSERT_TRUE(tlog::init_file({.directory = "rot", .rotate_bytes = 4096, .kept_files = 2}).has_value());
    // Each record holds at least 52 characters of message ("record 0000 " plus 40 'x'), so 300
    // records exceed 15,600 bytes, more than 3 × 4096 = 12,288, and the oldest records must have
    // been dropped.
    for (int i = 0; i < 300; ++i) TLOG_INFO("talvor", "record {:04} {}", i, std::string(40, 'x'));
    tlog::flush();

    EXPECT_TRUE(fs::exists("rot/server.log"));
    EXPECT_TRUE(fs::exists("rot/server.1.log"));
    EXPECT_TRUE(fs::exists("rot/server.2.log"));
    EXPECT_FALSE(fs::exists("rot/server.3.log"));
    for (const char* name : {"rot/server.log", "rot/server.1.log", "rot/server.2.log"}) {
        EXPECT_LE(fs::file_size(name), 4096u) << name;
    }
    EXPECT_TRUE(has(read_file("rot/server.log"), "record 0299"));
    for (const char* name : {"rot/server.log", "rot/server.1.log", "rot/server.2.log"}) {
        EXPECT_FALSE(has(read_file(name), "record 0000")) << name;
    }
}

TEST_F(Logging, stderr_logger_defaults_to_warn_unless_the_variable_says_otherwise) {
    ::testing::internal::CaptureStderr();
    // The argument is the level used when the variable is unset; this logger creates no log
    // folder.
    ASSERT_TRUE(tlog::init_stderr("warn").has_value());
    TLOG_INFO("talvor", "quiet info");
    TLOG_WARN("talvor", "loud warning {}", 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(has(err, "quiet info")) << err;
    EXPECT_TRUE(std::regex_search(err, std::regex(R"(\] WARN \[tests/core_utils/log_test\.cpp:\d+\] loud warning 1\n)")))
        << err;
    EXPECT_FALSE(fs::exists("log"));

    set_level("debug");
    // The variable overrides the argument, and a malformed one makes the call fail.
    ASSERT_TRUE(tlog::init_stderr("warn").has_value());
    EXPECT_TRUE(tlog::enabled(Level::Debug, "talvor"));
    set_level("nonsense");
    EXPECT_FALSE(tlog::init_stderr("warn").has_value());
}

TEST_F(Logging, capture_keeps_every_record_whatever_the_level) {
    // The logger itself takes only errors.
    ASSERT_TRUE(tlog::init_stderr("error").has_value());
    EXPECT_FALSE(tlog::enabled(Level::Debug, "talvorlib::logic::rule"));
    {
        // While the capture lives, every record is collected whatever the level, with target,
        // message and the source file path.
        auto capture = tlog::capture();
        TLOG_DEBUG("talvorlib::logic::rule", "rule {} kept", 5);
        TLOG_INFO("talvor", "start program");
        TLOG_TRACE("talvorlib::logic", "cell {}", "A1");
        const auto records = capture->records();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0].level, Level::Debug);
        EXPECT_EQ(records[0].target, "talvorlib::logic::rule");
        EXPECT_EQ(records[0].message, "rule 5 kept");
        EXPECT_EQ(records[0].file, "tests/core_utils/log_test.cpp");
        EXPECT_GT(records[0].line, 0);
        EXPECT_TRUE(capture->contains(Level::Info, "talvor", "start program"));
        EXPECT_FALSE(capture->contains(Level::Debug, "talvor", "start program"));
        // `messages` filters by level, in the order the records arrived.
        EXPECT_EQ(capture->messages(Level::Debug), std::vector<std::string>{"rule 5 kept"});
        EXPECT_EQ(capture->messages(Level::Trace), std::vector<std::string>{"cell A1"});
        // `clear` empties the capture without ending it.
        capture->clear();
        EXPECT_TRUE(capture->records().empty());
    }
    // Once the capture is gone the level rules again.
    EXPECT_FALSE(tlog::enabled(Level::Debug, "talvorlib::logic::rule"));
}

TEST_F(Logging, switched_off_records_do_not_format_their_arguments) {
    // Debug and info are below the "warn" level, so neither argument is formatted.
    ASSERT_TRUE(tlog::init_stderr("warn").has_value());
    int formatted = 0;
    TLOG_DEBUG("talvor", "value {}", Counted{&formatted});
    TLOG_INFO("talvor", "value {}", Counted{&formatted});
    EXPECT_EQ(formatted, 0);

    // "off" for one target switches even its error records off.
    set_level("warn,talvor::quiet=off");
    ASSERT_TRUE(tlog::init_stderr("warn").has_value());
    TLOG_ERROR("talvor::quiet", "value {}", Counted{&formatted});
    EXPECT_EQ(formatted, 0);

    // A capture takes every record, so this one is formatted once and shows the count 1.
    auto capture = tlog::capture();
    TLOG_DEBUG("talvor", "value {}", Counted{&formatted});
    EXPECT_EQ(formatted, 1);
    EXPECT_TRUE(capture->contains(Level::Debug, "talvor", "value 1"));
}
