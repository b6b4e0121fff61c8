/*
 * Runs one conversion job at a time on a worker thread and reports its outcome as a single log
 * line. All of the runner's state sits in a heap-allocated State that is also the job's
 * ProgressSink. The worker writes the progress and the outcome there, and the GUI thread reads
 * them through the runner's getters under the same mutex. start launches the thread; wait, the
 * destructor and move assignment join it before the state can go away.
 */
#include "defs/conversion.hpp"

#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include <core_utils/heap.hpp>
#include <core_utils/log.hpp>

#include "logic/common/failure.hpp"

namespace talvorlib::defs::conversion {

// Kept behind a unique_ptr so that its address stays fixed when the runner is moved, because the
// worker thread holds a reference to it.
struct ConversionRunner::State : ProgressSink {
    mutable std::mutex mutex;
    Progress progress;
    bool running = false;
    std::size_t finished = 0;
    bool succeeded = false;
    // Atomic rather than guarded by the mutex, so the engine can poll it through stop_flag while
    // the GUI thread sets it.
    std::atomic<bool> stop{false};
    std::thread worker;

    void report(Progress next) override {
        std::lock_guard lock(mutex);
        progress = std::move(next);
    }
    const std::atomic<bool>* stop_flag() const override { return &stop; }

    void join() {
        if (worker.joinable()) worker.join();
    }
};

namespace {

// An engine that throws (out of memory on a huge sheet, say) must end the run
// with a message, not the program.
error::Result<void> run_guarded(const ConversionRunner::Job& job, ProgressSink& sink) {
    // Turns any exception from the job into an error result, so none escapes the worker thread,
    // which would end the process through std::terminate.
    try {
        return job(sink);
    } catch (const std::exception& e) {
        return std::unexpected(error::Report(e.what()).context("unexpected error"));
    } catch (...) {
        return std::unexpected(error::Report("unexpected error"));
    }
}

}  // namespace

std::string failure_line(const error::Report& report) {
    const logic::common::FailureText text = logic::common::failure_text(report);
    std::string line = std::string(failure_prefix) + text.line;
    if (!text.technical.empty()) line += std::string(technical_prefix) + text.technical + std::string(technical_suffix);
    return line;
}

ConversionRunner::ConversionRunner() : m_state(std::make_unique<State>()) {}

ConversionRunner::~ConversionRunner() { wait(); }

ConversionRunner::ConversionRunner(ConversionRunner&&) noexcept = default;

// Joins this runner's own worker first, because that thread still refers to the State that is
// about to be freed.
ConversionRunner& ConversionRunner::operator=(ConversionRunner&& other) noexcept {
    if (this != &other) {
        wait();
        m_state = std::move(other.m_state);
    }
    return *this;
}

bool ConversionRunner::start(Job job, Post post, std::string completion_line) {
    // A moved-from runner has no state and refuses to start.
    if (!m_state) return false;
    State& state = *m_state;
    {
        std::lock_guard lock(state.mutex);
        // Testing and setting running under one lock means a second quick start sees true and
        // returns false.
        if (state.running) return false;
        state.running = true;
        state.progress = Progress{};
        state.stop.store(false);
    }
    // The previous run's thread has ended; collect it before starting another.
    state.join();
    state.worker = std::thread([&state, job = std::move(job), post = std::move(post),
                                completion_line = std::move(completion_line)] {
        error::Result<void> result = run_guarded(job, state);
        // The window lives on after a run: what the run freed goes back to the
        // system rather than waiting in the heap for the next run.
        core_utils::heap::give_back_free_memory();
        // Exactly one line is posted per run, chosen by the outcome: the completion line on
        // success, a stop line, or a failure line.
        if (result) {
            post(completion_line);
        } else if (const Stopped* stopped = result.error().cause<Stopped>()) {
            TLOG_INFO(log_target, "run stopped by the user; {}", stopped->display());
            post(stopped->line.empty() ? std::string(stopped_line) : stopped->line);
        } else {
            const std::string line = failure_line(result.error());
            TLOG_ERROR(log_target, "{}", line);
            post(line);
        }
        // running is cleared only after post has returned, so a caller that sees running() false
        // finds the line already posted and the run already counted.
        std::lock_guard lock(state.mutex);
        state.running = false;
        state.succeeded = result.has_value();
        ++state.finished;
    });
    return true;
}

bool ConversionRunner::running() const {
    if (!m_state) return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->running;
}

Progress ConversionRunner::progress() const {
    if (!m_state) return {};
    std::lock_guard lock(m_state->mutex);
    return m_state->progress;
}

std::size_t ConversionRunner::finished_runs() const {
    if (!m_state) return 0;
    std::lock_guard lock(m_state->mutex);
    return m_state->finished;
}

bool ConversionRunner::last_run_succeeded() const {
    if (!m_state) return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->succeeded;
}

void ConversionRunner::request_stop() {
    // Ignored when nothing runs, so a stale press cannot mark the next run stopped; start clears
    // the flag in any case.
    if (m_state && running()) m_state->stop.store(true);
}

// Reads the flag without the mutex; it stays set after a run ends until the next start clears it.
bool ConversionRunner::stop_requested() const { return m_state && m_state->stop.load(); }

void ConversionRunner::wait() {
    if (m_state) m_state->join();
}

}  // namespace talvorlib::defs::conversion
