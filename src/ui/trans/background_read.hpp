#pragma once
// What a page reads from the user's files, read on a thread of its own: a
// big workbook takes seconds, and read in the frame it would freeze the
// window (no redraw, no "取消", the system calling it hung). The page asks
// each frame for the value of what it shows (its key: the file and the
// options the reading depends on); the first ask of a key starts the read,
// and until it ends the page says "正在读取…" and stays usable. A read made
// stale by a new key runs to its end and is thrown away; leaving the page
// waits for the reads still going, since they hold copies of the paths only.
// No ImGui here.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace talvorlib::ui::trans {

namespace detail {
inline std::atomic<int> reads_going{0};
inline std::atomic<int> frames_after_read{0};
}  // namespace detail

// Whether any page's read is going: the frame loop keeps drawing meanwhile,
// so the page shows what it read without waiting for the user's next move.
inline bool reads_going() { return detail::reads_going.load() > 0; }

// Whether the frame loop should draw one more frame because a page has just
// taken what a read gave: ImGui fits a new table's columns to their contents
// over the frames after the table first shows, and without them the columns
// stay at the width of nothing until the user's next move.
inline bool frame_after_read_wanted() {
    if (detail::frames_after_read.load() <= 0) return false;
    --detail::frames_after_read;
    return true;
}

template <class Key, class Value>
class BackgroundRead {
public:
    // The value of `key` and whether this ask is the first to see it (the
    // page then sets up what follows from a new reading).
    struct Answer {
        Value* value = nullptr;
        bool fresh = false;
    };

    BackgroundRead() = default;
    BackgroundRead(const BackgroundRead&) = delete;
    BackgroundRead& operator=(const BackgroundRead&) = delete;
    ~BackgroundRead() {
        for (Read& read : m_reads) read.thread.join();
    }

    // The value read for `key`; none while `read` (started on the first ask
    // of the key) is still going.
    Answer get(const Key& key, std::function<Value()> read) {
        collect_finished();
        if (!(m_value && m_value_key == key)) {
            if (!m_wanted || !(*m_wanted == key)) start(key, std::move(read));
            collect_finished();
            if (!(m_value && m_value_key == key)) return {};
        }
        // A reading usually ends between two frames, so its value is taken
        // at the start of an ask: fresh is whether an ask has seen it yet.
        return {&*m_value, std::exchange(m_value_unseen, false)};
    }

    // The value of the key asked last, if read.
    const Value* latest() const { return m_value && m_wanted && m_value_key == *m_wanted ? &*m_value : nullptr; }

    bool reading() const {
        for (const Read& read : m_reads) {
            if (!read.result->done.load()) return true;
        }
        return false;
    }

private:
    struct Result {
        std::atomic<bool> done{false};
        std::mutex guard;
        std::optional<Value> value;
    };
    struct Read {
        Key key;
        std::shared_ptr<Result> result;
        std::thread thread;
    };

    void start(const Key& key, std::function<Value()> read) {
        m_wanted = key;
        auto result = std::make_shared<Result>();
        ++detail::reads_going;
        std::thread thread([result, read = std::move(read)] {
            Value value = read();
            {
                const std::lock_guard lock(result->guard);
                result->value.emplace(std::move(value));
            }
            result->done.store(true);
            --detail::reads_going;
        });
        m_reads.push_back(Read{key, std::move(result), std::move(thread)});
    }

    // Joins the reads that ended, keeping the value of the wanted key.
    void collect_finished() {
        for (auto it = m_reads.begin(); it != m_reads.end();) {
            if (!it->result->done.load()) {
                ++it;
                continue;
            }
            it->thread.join();
            if (m_wanted && it->key == *m_wanted) {
                const std::lock_guard lock(it->result->guard);
                m_value = std::move(it->result->value);
                m_value_key = it->key;
                m_value_unseen = true;
                detail::frames_after_read = 6;
            }
            it = m_reads.erase(it);
        }
    }

    std::optional<Key> m_wanted;
    std::optional<Value> m_value;
    Key m_value_key{};
    bool m_value_unseen = false;
    std::vector<Read> m_reads;
};

}  // namespace talvorlib::ui::trans
