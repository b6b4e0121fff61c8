/*
 * Carries log events from any thread to the handler that owns the log list. The handler and every
 * Sender share one Channel through shared_ptr; push locks it, refuses once receiver_alive is
 * false, and appends. handle_event drains the queue into m_logs, and the destructor and move
 * assignment close the channel so later sends fail.
 */
#include "defs/event.hpp"

#include <ctime>
#include <mutex>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace talvorlib::defs::event {

namespace detail {

// State shared by a handler and its senders; the mutex guards both the queue and receiver_alive.
struct Channel {
    std::mutex mutex;
    std::deque<MyEvent> queue;
    bool receiver_alive = true;
};

}  // namespace detail

namespace {

std::string local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    // Both variants write into the local tm rather than a shared static buffer, as senders may
    // call this from any thread.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return fmt::format("{:%Y-%m-%d %H:%M:%S}", local);
}

error::Result<void> push(detail::Channel& channel, MyEvent event) {
    std::lock_guard lock(channel.mutex);
    // The check and the append happen under one lock, so no event lands after the owner has closed
    // and cleared the queue.
    if (!channel.receiver_alive) {
        return std::unexpected(error::Report("sending on a closed channel"));
    }
    channel.queue.push_back(std::move(event));
    return {};
}

}  // namespace

LogField LogField::now(std::string_view message) { return LogField{local_time_now(), std::string(message)}; }

std::string LogField::display() const { return fmt::format("{}: {}", time, message); }

std::string MyEvent::display() const { return std::get<Log>(value).field.display(); }

error::Result<void> Sender::send(MyEvent event) const { return push(*m_channel, std::move(event)); }

AppEventHandler::AppEventHandler() : m_channel(std::make_shared<detail::Channel>()) {}

AppEventHandler::~AppEventHandler() {
    // A running job is waited for while the channel it posts to is still open.
    m_conversion.wait();
    if (m_channel) {
        std::lock_guard lock(m_channel->mutex);
        m_channel->receiver_alive = false;
        m_channel->queue.clear();
    }
}

AppEventHandler::AppEventHandler(AppEventHandler&&) noexcept = default;

AppEventHandler& AppEventHandler::operator=(AppEventHandler&& other) noexcept {
    if (this != &other) {
        m_conversion = std::move(other.m_conversion);
        // The old channel is closed and emptied before the other's is adopted, so senders handed
        // out earlier fail from then on instead of posting to a queue nobody drains.
        if (m_channel) {
            std::lock_guard lock(m_channel->mutex);
            m_channel->receiver_alive = false;
            m_channel->queue.clear();
        }
        m_channel = std::move(other.m_channel);
        m_logs = std::move(other.m_logs);
    }
    return *this;
}

error::Result<void> AppEventHandler::send_event(MyEvent event) const {
    if (!m_channel) {
        return std::unexpected(error::Report("sending on a moved-from event handler"));
    }
    return push(*m_channel, std::move(event));
}

error::Result<void> AppEventHandler::send_event_log(std::string_view text) const {
    return send_event(MyEvent::log(LogField::now(text)));
}

// The callback owns a Sender copy, so the job keeps the channel alive; its send failures after the
// handler closes are ignored.
bool AppEventHandler::start_conversion(conversion::ConversionRunner::Job job, std::string completion_line) {
    return m_conversion.start(
        std::move(job), [sender = sender()](std::string line) { (void)sender.send(MyEvent::log(LogField::now(line))); },
        std::move(completion_line));
}

Sender AppEventHandler::sender() const {
    // A moved-from handler hands out a sender whose channel is already closed.
    if (!m_channel) {
        auto closed = std::make_shared<detail::Channel>();
        closed->receiver_alive = false;
        return Sender(std::move(closed));
    }
    return Sender(m_channel);
}

void AppEventHandler::handle_event() {
    if (!m_channel) {
        return;
    }
    std::deque<MyEvent> waiting;
    {
        std::lock_guard lock(m_channel->mutex);
        // Swapping under the lock keeps the critical section to an exchange of contents; senders
        // can post again while the batch is moved and trimmed.
        waiting.swap(m_channel->queue);
    }
    for (MyEvent& event : waiting) {
        m_logs.push_back(std::move(event));
        // Trims after each append: with 100 kept and 5 arriving, each new event pushes out the
        // oldest, leaving the newest 100.
        while (m_logs.size() > max_logs) {
            m_logs.pop_front();
        }
    }
}

void ui_log(const AppEventHandler* handler, std::string_view text) {
    if (handler != nullptr) {
        (void)handler->send_event_log(text);
    }
}

}  // namespace talvorlib::defs::event
