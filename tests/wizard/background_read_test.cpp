// What a page reads on a thread of its own: the value of the key asked, and
// "fresh" exactly once per reading, on the first ask that sees it, however
// the reading's end falls between the page's frames.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "ui/trans/background_read.hpp"

namespace {

using talvorlib::ui::trans::BackgroundRead;

// A reading that waits until the test lets it end.
class HeldRead {
public:
    std::function<std::string()> read(std::string value) {
        return [gate = m_gate.get_future().share(), value = std::move(value)] {
            gate.wait();
            return value;
        };
    }
    void release() { m_gate.set_value(); }

private:
    std::promise<void> m_gate;
};

template <class Read>
void wait_until_read(const Read& read) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (read.reading() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(read.reading());
}

TEST(BackgroundRead, a_reading_that_ends_between_two_asks_is_fresh_on_the_first_ask_after_it_only) {
    BackgroundRead<int, std::string> read;
    HeldRead held;
    auto answer = read.get(1, held.read("one"));
    EXPECT_EQ(answer.value, nullptr) << "nothing while it reads";
    EXPECT_FALSE(answer.fresh);
    EXPECT_TRUE(read.reading());

    held.release();
    wait_until_read(read);
    answer = read.get(1, [] { return std::string("never read"); });
    ASSERT_NE(answer.value, nullptr);
    EXPECT_EQ(*answer.value, "one");
    EXPECT_TRUE(answer.fresh) << "the page sets up what follows from a new reading on this ask";

    answer = read.get(1, [] { return std::string("never read"); });
    ASSERT_NE(answer.value, nullptr);
    EXPECT_EQ(*answer.value, "one");
    EXPECT_FALSE(answer.fresh) << "and on no later one";
    EXPECT_EQ(read.latest(), answer.value);
}

TEST(BackgroundRead, a_new_key_reads_again_and_its_value_is_fresh_once_while_a_stale_reading_is_thrown_away) {
    BackgroundRead<int, std::string> read;
    HeldRead first;
    HeldRead second;
    (void)read.get(1, first.read("one"));
    (void)read.get(2, second.read("two"));
    first.release();
    second.release();
    wait_until_read(read);
    auto answer = read.get(2, [] { return std::string("never read"); });
    ASSERT_NE(answer.value, nullptr);
    EXPECT_EQ(*answer.value, "two") << "the stale reading of key 1 is not taken for key 2";
    EXPECT_TRUE(answer.fresh);
    EXPECT_FALSE(read.get(2, [] { return std::string("never read"); }).fresh);
    // Back to the first key: a reading of its own, fresh again once it ends.
    answer = read.get(1, [] { return std::string("one again"); });
    if (answer.value == nullptr) {
        wait_until_read(read);
        answer = read.get(1, [] { return std::string("never read"); });
    }
    ASSERT_NE(answer.value, nullptr);
    EXPECT_EQ(*answer.value, "one again");
    EXPECT_TRUE(answer.fresh);
}

}  // namespace
