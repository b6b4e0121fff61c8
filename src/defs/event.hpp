#pragma once
// The processing log of a wizard: pages post lines through a channel, the
// processing step drains the channel into a list of the newest 100 lines at
// every frame and draws that list.
//
// The channel may be fed from any thread (a cloned Sender); the list belongs
// to whoever owns the handler.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "defs/conversion.hpp"
#include "defs/error.hpp"

namespace talvorlib::defs::event {

// One line of the processing log.
struct LogField {
    // Local time of creation, "%Y-%m-%d %H:%M:%S" (2025-03-01 14:05:09).
    std::string time;
    std::string message;

    // Stamps the current local time.
    static LogField now(std::string_view message);
    // "<time>: <message>", as the line appears in the file log.
    std::string display() const;

    bool operator==(const LogField&) const = default;
};

// What travels through the channel.
struct MyEvent {
    struct Log {
        LogField field;
        bool operator==(const Log&) const = default;
    };
    std::variant<Log> value;

    static MyEvent log(LogField field) { return MyEvent{Log{std::move(field)}}; }
    // The text form of the carried line.
    std::string display() const;

    bool operator==(const MyEvent&) const = default;
};

namespace detail {
struct Channel;
}

// The sending end; copies share the channel. Sending fails once the
// receiving handler is gone.
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::Channel> channel) : m_channel(std::move(channel)) {}
    error::Result<void> send(MyEvent event) const;

private:
    std::shared_ptr<detail::Channel> m_channel;
};

class AppEventHandler {
public:
    // The most lines `logs` keeps after a drain.
    static constexpr std::size_t max_logs = 100;

    AppEventHandler();
    ~AppEventHandler();
    AppEventHandler(AppEventHandler&&) noexcept;
    AppEventHandler& operator=(AppEventHandler&&) noexcept;
    AppEventHandler(const AppEventHandler&) = delete;
    AppEventHandler& operator=(const AppEventHandler&) = delete;

    error::Result<void> send_event(MyEvent event) const;
    // Posts LogField::now(text).
    error::Result<void> send_event_log(std::string_view text) const;
    // Another sending end of this handler's channel, for code that outlives a frame.
    Sender sender() const;

    // Moves every waiting event into `logs`, dropping the oldest beyond
    // max_logs. Never waits.
    void handle_event();

    // Oldest first.
    const std::deque<MyEvent>& logs() const { return m_logs; }

    // Starts a conversion off the GUI thread; its outcome line reaches this
    // handler's log (see ConversionRunner::start). False while one runs.
    bool start_conversion(conversion::ConversionRunner::Job job, std::string completion_line);
    const conversion::ConversionRunner& conversion() const { return m_conversion; }
    conversion::ConversionRunner& conversion() { return m_conversion; }
    // A conversion is running: the wizard keeps its navigation shut meanwhile.
    bool busy() const { return m_conversion.running(); }

private:
    std::shared_ptr<detail::Channel> m_channel;
    std::deque<MyEvent> m_logs;
    conversion::ConversionRunner m_conversion;
};

// Posts a line when there is a handler; a lost line is not an error worth
// reporting to the user, so send failures are dropped.
void ui_log(const AppEventHandler* handler, std::string_view text);

}  // namespace talvorlib::defs::event
