#pragma once
// The wizard host: a greeting page, a fixed list of steps under a header with
// a numbered step indicator and above a navigation bar, and a closing page
// for "完成" and one for "取消".
//
// Knows nothing of spreadsheets. Handler is whatever the pages post messages
// through (optional: a page receives nullptr when there is none); Context is
// the value the pages share and fill in, owned by the wizard.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <core_utils/log.hpp>
#include <ui_kit/scale.hpp>

#include "wizard_step/core/chrome.hpp"
#include "wizard_step/core/defs.hpp"

namespace wizard_step::core::wizard {

using defs::Report;
using defs::StepResult;
using defs::WizardState;
using defs::WizardStatusCode;

inline constexpr const char* log_target = "wizard_step::core::wizard";

// One step of the sequence. A step draws its own widgets and nothing else:
// the header and the navigation bar belong to the wizard.
template <class Handler, class Context>
class WizardStep {
public:
    virtual ~WizardStep() = default;
    // Shown in the header while the step is current.
    virtual std::string title() const = 0;
    virtual StepResult content(Handler* handler, Context& context) = 0;
    // Whether the step's input is complete: enables "下一步" and, on the last
    // step, "完成".
    virtual bool can_next(const Context& context) const = 0;
};

// A page outside the sequence: the greeting, the finished and the canceled
// page. By default it is the placeholder of a mode still being built.
template <class Handler, class Context>
class WizardNormal {
public:
    virtual ~WizardNormal() = default;
    virtual StepResult content(Handler* /*handler*/, Context& /*context*/) {
        chrome::draw_placeholder_page();
        return WizardStatusCode::stay();
    }
};

template <class Handler, class Context>
class WizardFramework {
public:
    using Step = WizardStep<Handler, Context>;
    using Normal = WizardNormal<Handler, Context>;
    using Steps = std::vector<std::unique_ptr<Step>>;

    // An empty wizard: no steps, no pages, no handler, a default context.
    WizardFramework() = default;
    WizardFramework(Steps steps, std::optional<Handler> handler, Context context)
        : m_handler(std::move(handler)), m_context(std::move(context)), m_steps(std::move(steps)) {}

    WizardFramework(WizardFramework&&) noexcept = default;
    WizardFramework& operator=(WizardFramework&&) noexcept = default;

    // Each replaces the page set before.
    WizardFramework&& with_greeting_step(std::unique_ptr<Normal> page) && {
        m_greeting = std::move(page);
        return std::move(*this);
    }
    WizardFramework&& with_finished_step(std::unique_ptr<Normal> page) && {
        m_finished = std::move(page);
        return std::move(*this);
    }
    WizardFramework&& with_canceled_step(std::unique_ptr<Normal> page) && {
        m_canceled = std::move(page);
        return std::move(*this);
    }

    // Draws the wizard into the current ImGui window. Errors of the greeting
    // and closing pages are returned; a step's errors are logged and the user
    // stays on the step.
    std::expected<void, Report> show() {
        switch (m_state) {
        case WizardState::Greeting: return show_greeting();
        case WizardState::Finished: return show_closing(m_finished);
        case WizardState::Canceled: return show_closing(m_canceled);
        case WizardState::Running: break;
        }
        show_running();
        return {};
    }

    // --- What the wizard's own widgets do; callable without a window. ---

    // A page or step answered `status` (with the error report when it failed).
    void apply_step_result(const StepResult& result) {
        if (!result) {
            TLOG_ERROR(log_target, "Step UI rendering failed");
            // The user stays on the step without a message; the reason is kept
            // for whoever reads the log file.
            TLOG_DEBUG(log_target, "step error: {}", result.error().chain());
            return;
        }
        switch (result->kind()) {
        case WizardStatusCode::Kind::Failed:
            TLOG_ERROR(log_target, "Step failed: {}", defs::quoted(result->text()));
            break;
        case WizardStatusCode::Kind::GotoNext:
            TLOG_INFO(log_target, "show_ui goto_next");
            if (m_index + 1 < m_steps.size()) ++m_index;
            break;
        case WizardStatusCode::Kind::GotoLast:
            TLOG_INFO(log_target, "show_ui goto_last");
            if (m_index > 0) --m_index;
            break;
        case WizardStatusCode::Kind::Stay: break;
        }
    }

    // A navigation button was clicked.
    void apply_navigation(chrome::NavAction action) {
        switch (action) {
        case chrome::NavAction::None: break;
        case chrome::NavAction::Back:
            if (m_index > 0) --m_index;
            break;
        case chrome::NavAction::Next:
            if (m_index + 1 < m_steps.size()) ++m_index;
            break;
        case chrome::NavAction::Cancel:
            m_state = WizardState::Canceled;
            m_index = 0;
            break;
        case chrome::NavAction::Finish:
            m_state = WizardState::Finished;
            m_index = m_steps.empty() ? 0 : m_steps.size() - 1;
            break;
        }
    }

    // The buttons the navigation bar shows now, rightmost first.
    std::vector<chrome::NavButton> navigation() const {
        return chrome::navigation_buttons(m_index, m_steps.size(), current_can_next(), navigation_locked());
    }

    // A handler that reports itself busy (a conversion running) holds the
    // wizard on its step: every navigation button is disabled meanwhile.
    bool navigation_locked() const {
        if constexpr (requires(const Handler& h) {
                          { h.busy() } -> std::convertible_to<bool>;
                      }) {
            return m_handler && m_handler->busy();
        } else {
            return false;
        }
    }

    WizardState state() const { return m_state; }
    std::size_t index() const { return m_index; }
    std::size_t step_count() const { return m_steps.size(); }
    // The step at `position`, or nullptr past the last; a step that keeps
    // screen state of its own (a preview) is reached through it.
    Step* step(std::size_t position) { return position < m_steps.size() ? m_steps[position].get() : nullptr; }
    std::optional<std::string> current_title() const {
        if (m_index < m_steps.size()) return m_steps[m_index]->title();
        return std::nullopt;
    }
    bool has_greeting() const { return m_greeting != nullptr; }
    bool has_finished() const { return m_finished != nullptr; }
    bool has_canceled() const { return m_canceled != nullptr; }

    Handler* handler() { return m_handler ? &*m_handler : nullptr; }
    const Handler* handler() const { return m_handler ? &*m_handler : nullptr; }
    const Context& context() const { return m_context; }
    Context& context() { return m_context; }

private:
    bool current_can_next() const { return m_index < m_steps.size() && m_steps[m_index]->can_next(m_context); }

    std::expected<void, Report> show_greeting() {
        if (!m_greeting) return {};
        StepResult result = m_greeting->content(handler(), m_context);
        if (!result) return std::unexpected(std::move(result.error()));
        // Only "开始" leads anywhere; a failure text here is dropped.
        if (result->kind() == WizardStatusCode::Kind::GotoNext) {
            m_state = WizardState::Running;
        }
        return {};
    }

    std::expected<void, Report> show_closing(std::unique_ptr<Normal>& page) {
        if (!page) return {};
        StepResult result = page->content(handler(), m_context);
        if (!result) return std::unexpected(std::move(result.error()));
        return {};
    }

    void show_running() {
        if (m_steps.empty()) return;
        const std::size_t count = m_steps.size();
        chrome::draw_header(m_index < count ? m_steps[m_index]->title() : std::string(), m_index, count);

        const float area_height = ImGui::GetContentRegionAvail().y - chrome::navigation_height();
        ImGui::BeginChild("##wizard_step_area", ImVec2(0.0f, std::max(area_height, ui_kit::scale::px(20.0f))));
        if (m_index < count) {
            apply_step_result(m_steps[m_index]->content(handler(), m_context));
        } else {
            chrome::draw_index_error();
        }
        ImGui::EndChild();

        // The step may have moved the index; the bar reflects where we are now.
        apply_navigation(chrome::draw_navigation(m_index, count, current_can_next(), navigation_locked()));
    }

    std::optional<Handler> m_handler;
    Context m_context{};
    Steps m_steps;
    std::unique_ptr<Normal> m_greeting;
    std::unique_ptr<Normal> m_finished;
    std::unique_ptr<Normal> m_canceled;
    std::size_t m_index = 0;
    WizardState m_state = WizardState::Greeting;
};

}  // namespace wizard_step::core::wizard
