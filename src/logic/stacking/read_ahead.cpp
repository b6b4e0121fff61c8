#include "logic/stacking/read_ahead.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

#include "logic/common/failure.hpp"

namespace talvorlib::logic::stacking {

namespace {

std::atomic<std::size_t> chosen_threads{0};

// A workbook being read is held whole, so a few at a time keep memory in bounds.
constexpr std::size_t most_threads = 4;

std::size_t reading_threads(std::size_t sources) {
    const std::size_t chosen = chosen_threads.load();
    const std::size_t threads = chosen != 0 ? chosen : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, most_threads);
    return std::min(threads, sources);
}

}  // namespace

void set_reading_threads(std::size_t threads) { chosen_threads = threads; }

ReadAhead::ReadAhead(std::span<const std::filesystem::path> sources, const common::Progress& progress)
    : m_sources(sources), m_progress(progress), m_reads(sources.size()) {
    const std::size_t threads = reading_threads(sources.size());
    // One thread, or one source: read each in turn on the calling thread, as next() asks.
    if (threads <= 1) return;
    m_window = threads;
    try {
        for (std::size_t t = 0; t < threads; ++t) m_workers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // No more threads to be had: those started read every source; with none, next() reads each itself.
    }
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_room.notify_all();
    m_workers.clear();  // each finishes the workbook it is reading, then ends
}

ReadAhead::Read ReadAhead::read(std::size_t index) const {
    Read result;
    // A source taken after a stop was asked for is answered unread.
    if (m_progress.stop_requested()) return result;
    try {
        result.book = xlsx::Workbook::read(m_sources[index]);
    } catch (...) {
        // Thrown again on the calling thread, where it would have surfaced read in turn.
        result.thrown = std::current_exception();
    }
    return result;
}

void ReadAhead::work() {
    while (true) {
        std::size_t index = 0;
        {
            std::unique_lock lock(m_mutex);
            m_room.wait(lock, [&] { return m_stop || m_taken >= m_sources.size() || m_taken < m_handed + m_window; });
            if (m_stop || m_taken >= m_sources.size()) return;
            index = m_taken++;
        }
        Read result = read(index);
        const bool failed = !result.book || !*result.book || result.thrown;
        {
            std::lock_guard lock(m_mutex);
            m_reads[index] = std::move(result);
            // Sources are taken in order, so every one before a failure is
            // read and handed over before it; none after it is needed.
            if (failed) m_stop = true;
        }
        m_ready.notify_all();
    }
}

defs::error::Result<xlsx::Workbook> ReadAhead::next() {
    const std::size_t index = m_handed;
    Read result;
    {
        std::unique_lock lock(m_mutex);
        if (m_workers.empty() || (index >= m_taken && m_stop)) {
            // Nobody reads ahead (one thread), or nobody will read this one.
            lock.unlock();
            result = read(index);
        } else {
            m_ready.wait(lock, [&] { return m_reads[index].has_value(); });
            result = std::move(*m_reads[index]);
            m_reads[index].reset();
        }
        ++m_handed;
    }
    m_room.notify_all();
    if (result.thrown) std::rethrow_exception(result.thrown);
    if (!result.book) return std::unexpected(common::stopped());
    if (!*result.book) return common::read_failed(m_sources[index], *result.book);
    return std::move(**result.book);
}

}  // namespace talvorlib::logic::stacking
