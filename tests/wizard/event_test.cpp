/*
 * Tests AppEventHandler's processing log. Lines sent through the handler, through ui_log or
 * through a sender wait in a channel until handle_event drains them into logs(), which keeps only
 * the newest hundred in the order they were sent. Further tests cover a null handler, senders
 * whose handler was reset, moved or move-assigned over, ordering under senders on several threads,
 * and the time stamp and display text of a LogField.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "defs/event.hpp"

namespace {

using talvorlib::defs::event::AppEventHandler;
using talvorlib::defs::event::LogField;
using talvorlib::defs::event::MyEvent;
using talvorlib::defs::event::ui_log;

// std::get throws if a kept event is not a Log, so this helper also fails the test if anything
// other than log lines reaches logs().
std::vector<std::string> messages(const AppEventHandler& handler) {
    std::vector<std::string> out;
    for (const MyEvent& event : handler.logs()) {
        out.push_back(std::get<MyEvent::Log>(event.value).field.message);
    }
    return out;
}

std::vector<std::string> numbered(int first, int last) {
    std::vector<std::string> out;
    for (int i = first; i <= last; ++i) out.push_back("line " + std::to_string(i));
    return out;
}

TEST(ProcessingLog, keeps_only_the_newest_hundred_lines_in_order) {
    struct Case {
        std::vector<int> bursts;  // lines posted before each drain
        int first_kept;
        int last_kept;
    };
    const std::vector<Case> cases = {
        {{150}, 51, 150},
        {{100}, 1, 100},
        {{101}, 2, 101},
        {{60, 60}, 21, 120},
        {{99, 1, 1}, 2, 101},
    };
    for (const Case& c : cases) {
        AppEventHandler handler;
        int posted = 0;
        for (int burst : c.bursts) {
            for (int i = 0; i < burst; ++i) {
                // posted counts across all bursts, so line numbers keep rising from one drain to
                // the next.
                ASSERT_TRUE(handler.send_event_log("line " + std::to_string(++posted)));
            }
            handler.handle_event();
        }
        EXPECT_EQ(messages(handler), numbered(c.first_kept, c.last_kept)) << "after " << posted << " lines";
    }
}

TEST(ProcessingLog, draining_an_empty_channel_changes_nothing) {
    AppEventHandler handler;
    handler.handle_event();
    EXPECT_TRUE(handler.logs().empty());
    ui_log(&handler, "开始处理 2 个文件...");
    // The second drain finds the channel already empty and must not add the line a second time.
    handler.handle_event();
    handler.handle_event();
    EXPECT_EQ(messages(handler), std::vector<std::string>{"开始处理 2 个文件..."});
}

TEST(ProcessingLog, ui_log_without_a_handler_does_nothing) {
    // With a null handler the call must return without posting anything anywhere.
    ui_log(nullptr, "已选择 3 个源文件");
    AppEventHandler handler;
    ui_log(&handler, "已选择 3 个源文件");
    EXPECT_TRUE(handler.logs().empty()) << "lines reach the list only when drained";
    handler.handle_event();
    EXPECT_EQ(messages(handler), std::vector<std::string>{"已选择 3 个源文件"});
}

TEST(ProcessingLog, a_line_posted_to_a_replaced_handler_is_lost_quietly) {
    auto handler = std::make_unique<AppEventHandler>();
    const auto sender = handler->sender();
    ASSERT_TRUE(sender.send(MyEvent::log(LogField::now("before"))));
    // After the reset the sender's channel has no receiver, so send returns an error carrying a
    // non-empty message.
    handler.reset();  // the wizard was rebuilt before the next frame
    const auto sent = sender.send(MyEvent::log(LogField::now("after")));
    ASSERT_FALSE(sent);
    EXPECT_FALSE(sent.error().message().empty());

    // A handler built afterwards starts with an empty log; nothing sent before the reset reaches
    // it.
    AppEventHandler replacement;
    replacement.handle_event();
    EXPECT_TRUE(replacement.logs().empty()) << "the new wizard's log starts empty";
}

TEST(ProcessingLog, moving_a_handler_keeps_its_channel_and_lines) {
    AppEventHandler first;
    ASSERT_TRUE(first.send_event_log("one"));
    const auto sender = first.sender();
    // Move construction keeps the channel. A sender taken before the move still reaches the new
    // handler, and the line already pending stays ahead of the new one.
    AppEventHandler second = std::move(first);
    ASSERT_TRUE(sender.send(MyEvent::log(LogField::now("two"))));
    second.handle_event();
    EXPECT_EQ(messages(second), (std::vector<std::string>{"one", "two"}));

    AppEventHandler third;
    const auto third_sender = third.sender();
    // Move assignment drops third's own channel, so a sender taken from it fails. Sends made
    // through third itself still arrive after "one" and "two".
    third = std::move(second);
    EXPECT_FALSE(third_sender.send(MyEvent::log(LogField::now("to the dropped channel"))));
    EXPECT_TRUE(third.send_event_log("three"));
    third.handle_event();
    EXPECT_EQ(messages(third), (std::vector<std::string>{"one", "two", "three"}));
}

TEST(ProcessingLog, senders_on_other_threads_keep_their_own_order) {
    AppEventHandler handler;
    constexpr int threads = 4;
    constexpr int per_thread = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Each worker owns a copy of a sender. Only the order within each thread is checked, since
        // lines from different threads may interleave.
        workers.emplace_back([sender = handler.sender(), t] {
            for (int i = 0; i < per_thread; ++i) {
                (void)sender.send(MyEvent::log(LogField{"", std::to_string(t) + ":" + std::to_string(i)}));
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    handler.handle_event();
    ASSERT_EQ(handler.logs().size(), static_cast<std::size_t>(threads * per_thread));
    // next[t] is the index expected next from thread t; each message has the form "t:i" and is
    // split at its colon.
    std::vector<int> next(threads, 0);
    for (const std::string& message : messages(handler)) {
        const int t = std::stoi(message.substr(0, message.find(':')));
        const int i = std::stoi(message.substr(message.find(':') + 1));
        EXPECT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
    }
}

TEST(LogLine, is_stamped_with_local_time_and_shown_as_time_colon_message) {
    const LogField first = LogField::now("处理完成，输出文件: D:\\a\\output.xlsx");
    const LogField second = LogField::now("second");
    // Every field of the stamp has a fixed width, so comparing stamps as strings follows time
    // order; the last check relies on this to show the stamps do not go backwards.
    EXPECT_TRUE(std::regex_match(first.time, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))) << first.time;
    // display() joins the time and the message with ": ", and leaves the message's own colons as
    // they are.
    EXPECT_EQ(first.display(), first.time + ": 处理完成，输出文件: D:\\a\\output.xlsx");
    EXPECT_EQ(MyEvent::log(first).display(), first.display());
    EXPECT_LE(first.time, second.time);
}

}  // namespace
