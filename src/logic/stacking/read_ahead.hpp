#pragma once
// The sources of a stacking run, read side by side on a few worker threads a
// little ahead of the one being copied, and handed over one at a time, in the
// order given, on the calling thread. Everything a run reports (progress,
// warnings, the first failure) stays on the calling thread in that order, and
// the output is the same, byte for byte, as when they are read one after the
// other. Only a few workbooks are held at once: the one being copied and at
// most one per reading thread ahead of it.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include <xlsx/workbook.hpp>

#include "defs/error.hpp"
#include "logic/common/progress.hpp"

namespace talvorlib::logic::stacking {

// How many workbooks are read side by side: one per core, at most four, unless
// set here. Tests and benchmarks set 1 to have the one-thread run to compare
// with; 0 goes back to one per core.
void set_reading_threads(std::size_t threads);

class ReadAhead {
public:
    // `sources` and `progress` must outlive the reader.
    ReadAhead(std::span<const std::filesystem::path> sources, const common::Progress& progress);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next source's workbook, waiting for it to be read; or the reader's
    // failure naming the file, or stopped() when a stop was asked for before
    // it was read. What reading threw is thrown here. After a failure no
    // further source is read.
    defs::error::Result<xlsx::Workbook> next();

private:
    struct Read {
        std::optional<std::expected<xlsx::Workbook, xlsx::Error>> book;  // empty when stopped before reading
        std::exception_ptr thrown;
    };

    Read read(std::size_t index) const;
    void work();

    std::span<const std::filesystem::path> m_sources;
    const common::Progress& m_progress;
    std::size_t m_window = 1;  // sources read or being read ahead of the one handed over
    std::size_t m_handed = 0;  // sources handed over by next()

    std::mutex m_mutex;
    std::condition_variable m_ready;  // a source was read
    std::condition_variable m_room;   // a source was handed over, or reading ends
    std::vector<std::optional<Read>> m_reads;
    std::size_t m_taken = 0;  // sources a worker has taken to read
    bool m_stop = false;
    std::vector<std::jthread> m_workers;
};

}  // namespace talvorlib::logic::stacking
