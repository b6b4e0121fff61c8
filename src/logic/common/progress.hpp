#pragma once
// How an engine tells its caller how far it got, file by file, and learns
// that the caller wants the run stopped.
//
// An engine calls `progress(done, total)` after each source (and once with 0
// before the first), asks `stop_requested()` before each source, and counts
// the cells it visits with a StopCheck, which looks at the flag every
// stop_check_cells of them. A stopped engine writes nothing and returns
// stopped(); whatever output was there before stays as it was.

#include <atomic>
#include <concepts>
#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "defs/conversion.hpp"
#include "defs/error.hpp"

namespace talvorlib::logic::common {

// How many visited cells an engine goes between two looks at the stop flag.
inline constexpr std::size_t stop_check_cells = 10'000;

class Progress {
public:
    using Report = std::function<void(std::size_t done, std::size_t total)>;

    Progress() = default;
    // Any callable of (done, total): the command line's progress line, a test's recorder.
    template <class F>
        requires(std::is_invocable_v<F&, std::size_t, std::size_t> && !std::same_as<std::remove_cvref_t<F>, Progress>)
    Progress(F report) : m_report(std::move(report)) {}
    // `stop`, when given, must outlive the run; the caller sets it to ask for a stop.
    Progress(Report report, const std::atomic<bool>* stop) : m_report(std::move(report)), m_stop(stop) {}

    // Whether anyone listens to the counts.
    explicit operator bool() const { return static_cast<bool>(m_report); }
    void operator()(std::size_t done, std::size_t total) const {
        if (m_report) m_report(done, total);
    }
    bool stop_requested() const { return m_stop != nullptr && m_stop->load(std::memory_order_relaxed); }

private:
    Report m_report;
    const std::atomic<bool>* m_stop = nullptr;
};

// Counts the cells one run visits; true from cell() when a stop was asked for
// at one of the looks.
class StopCheck {
public:
    explicit StopCheck(const Progress& progress) : m_progress(progress) {}
    bool cell() { return cells(1); }
    // For an engine that goes a row at a time: the row's cells at once.
    bool cells(std::size_t count) {
        const std::size_t looks_before = m_cells / stop_check_cells;
        m_cells += count;
        return m_cells / stop_check_cells != looks_before && m_progress.stop_requested();
    }

private:
    const Progress& m_progress;
    std::size_t m_cells = 0;
};

// What a stopped engine returns; `line`, for an engine that had written some of
// its files, says which (the processing log shows it).
inline defs::error::Report stopped(std::string line = {}) {
    return defs::error::Report(defs::conversion::Stopped{std::move(line)});
}
inline bool is_stopped(const defs::error::Report& report) { return report.cause<defs::conversion::Stopped>() != nullptr; }

}  // namespace talvorlib::logic::common
