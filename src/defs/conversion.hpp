#pragma once
// One conversion at a time, run off the GUI thread.
//
// A processing step hands the runner a job (an engine call over copies of
// what the user chose) and goes on drawing. The job reports its progress
// through a ProgressSink; the page reads the latest progress every frame. When
// the job ends the runner posts the outcome to the processing log: the
// completion line the step gave, or "处理失败: " and the failure's line with
// the technical chain after it (also written to the log file at Error level,
// where the full paths show the files' folders). A failure is never silent.
//
// "停止" sets the runner's stop flag; the job passes it to the engine, which
// looks at it between files and every few thousand cells and, when set, ends
// without writing and returns a report caused by Stopped. The runner posts
// stopped_line for it instead of a failure (or the Stopped's own line, which
// says what a run writing a file per input had written).
//
// The runner never lets a job outlive it: destroying it waits for the job.
// The output is written by the engines through a temporary file that is
// renamed at the end, so a run that is waited for leaves the output whole or
// not at all.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>

#include "defs/error.hpp"

namespace talvorlib::defs::conversion {

inline constexpr const char* log_target = "talvorlib::defs::conversion";
// What the processing log shows before the engine's message when a run fails.
inline constexpr std::string_view failure_prefix = "处理失败: ";
// What encloses the technical chain after a failure's line, for whoever helps.
inline constexpr std::string_view technical_prefix = "（技术信息: ";
inline constexpr std::string_view technical_suffix = "）";
// What the processing log shows when a run was stopped before its output was written.
inline constexpr std::string_view stopped_line = "已停止，未写入输出文件";

// The cause of the report a stopped run returns.
struct Stopped {
    // What the processing log shows instead of stopped_line, for a run that
    // writes a file per input and had written some when it stopped.
    std::string line;
    std::string display() const {
        return line.empty() ? "stopped before the output was written" : "stopped after writing part of the output";
    }
    std::optional<std::string> source_text() const { return std::nullopt; }
};

// How far a run has come: `done` of `total` files, and the file being read
// (empty once every file is done, or before the job said anything).
struct Progress {
    std::size_t done = 0;
    std::size_t total = 0;
    std::string current;

    bool operator==(const Progress&) const = default;
};

// What a job reports through; safe to call from the job's thread.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void report(Progress progress) = 0;
    // The flag the job hands to its engine; null when nobody can ask for a stop.
    virtual const std::atomic<bool>* stop_flag() const { return nullptr; }
};

class ConversionRunner {
public:
    using Job = std::function<error::Result<void>(ProgressSink&)>;
    // Posts one line to the processing log; called from the job's thread.
    using Post = std::function<void(std::string)>;

    ConversionRunner();
    ~ConversionRunner();
    ConversionRunner(ConversionRunner&&) noexcept;
    ConversionRunner& operator=(ConversionRunner&&) noexcept;
    ConversionRunner(const ConversionRunner&) = delete;
    ConversionRunner& operator=(const ConversionRunner&) = delete;

    // Starts `job` on a worker thread, unless a job still runs (false then).
    // When it ends, `post` receives `completion_line` on success, stopped_line
    // (or the Stopped's own line) when the job returned a Stopped report, or failure_prefix followed by
    // the error's message chain.
    bool start(Job job, Post post, std::string completion_line);

    // Whether a job has been started and has not yet ended.
    bool running() const;
    // The last progress the job reported.
    Progress progress() const;
    // How many runs have ended since this runner was made.
    std::size_t finished_runs() const;
    // Whether the last run that ended wrote its output (false before any).
    bool last_run_succeeded() const;
    // Asks the running job to stop; nothing when none runs. The job ends on
    // its own soon after (running() stays true until then).
    void request_stop();
    // Whether a stop was asked for the current or last run.
    bool stop_requested() const;
    // Waits until the running job, if any, has ended.
    void wait();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The text a failed run shows: failure_prefix and the Chinese line that names
// the file and says what to do (logic::common::Failure; a report without one
// gets the line of an unexpected failure), then in brackets the technical
// chain "outer: inner: innermost", so that a copied line carries both.
std::string failure_line(const error::Report& report);

}  // namespace talvorlib::defs::conversion
