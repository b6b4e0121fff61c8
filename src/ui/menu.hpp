#pragma once
// The menu bar at the top of the window, and the page channel through which
// the menu and the mode list ask MyApp for another page.

#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "defs/config.hpp"

namespace talvorlib::ui::menu {

using defs::config::PageID;

namespace detail {
struct PageQueue {
    std::deque<PageID> pages;
};
} // namespace detail

// The sending end of the page channel; copies share the channel. Sending
// fails once the receiver is gone.
class PageSender {
public:
    explicit PageSender(std::weak_ptr<detail::PageQueue> queue) : m_queue(std::move(queue)) {}
    bool send(PageID page) const;

private:
    std::weak_ptr<detail::PageQueue> m_queue;
};

// The receiving end: first in, first out, never waits. Pages are sent and
// received on the GUI thread only (widgets late in a frame send, MyApp takes
// one at the start of the next), so the queue has no lock.
class PageReceiver {
public:
    explicit PageReceiver(std::shared_ptr<detail::PageQueue> queue) : m_queue(std::move(queue)) {}
    std::optional<PageID> try_recv();
    bool empty() const { return m_queue->pages.empty(); }

private:
    std::shared_ptr<detail::PageQueue> m_queue;
};

// An unbounded page channel.
std::pair<PageSender, PageReceiver> page_channel();

class MyMenu {
public:
    MyMenu() = default;
    explicit MyMenu(std::optional<PageSender> sender) : m_sender(std::move(sender)) {}

    // The top panel with "欢迎", "帮助" and the sponsor control. Call it
    // inside no window: it places its own panel at the top of the viewport
    // and returns the panel's height.
    float show_menu_bar();

    // The entries of the bar, in the order the bar draws them.
    void welcome_ui(bool dark_mode);
    void help_ui(bool dark_mode);
    void menu_about(bool dark_mode);
    void sponsor_ui(bool dark_mode);

    // Sends when there is a sender; true when the page was sent.
    bool send(PageID page) const;
    const std::optional<PageSender>& sender() const { return m_sender; }

private:
    std::optional<PageSender> m_sender;
};

} // namespace talvorlib::ui::menu
