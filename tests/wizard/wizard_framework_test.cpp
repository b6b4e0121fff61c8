/*
 * Checks the step wizard: the navigation bar's buttons and their order, the greeting → running →
 * finished or canceled states, how step answers move, log or stay, the handler passed to steps,
 * and the quoting of failure text. FormStep reads its completeness and a queued answer from the
 * shared Form, which tests change through wizard.context(). WizardScreen draws the wizard in every
 * harness frame and keeps show()'s result. Clicks act at once, but a state change shows up only in
 * the next frame, so tests call frame() between a change and a check of what is drawn.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <core_utils/log.hpp>
#include <ui_harness/harness.hpp>
#include <ui_kit/button.hpp>
#include <ui_kit/probe.hpp>
#include <wizard_step/core/wizard.hpp>

namespace {

using core_utils::log::Level;
using wizard_step::core::chrome::NavAction;
using wizard_step::core::chrome::navigation_buttons;

using wizard_step::core::defs::Report;
using wizard_step::core::defs::StepResult;
using wizard_step::core::defs::WizardState;
using wizard_step::core::defs::WizardStatusCode;

// Log target that the capture checks records against.
constexpr const char* wizard_target = "wizard_step::core::wizard";

// The shared value the test pages fill in, as AppConfig is for the program.
struct Form {
    std::vector<bool> complete;                 // can_next of each step
    std::vector<std::optional<StepResult>> answers;  // what each step answers next (Stay when unset)
    std::vector<int> drawn;                     // content calls per step
};

struct Notes {
    std::vector<std::string> lines;
};

using Wizard = wizard_step::core::wizard::WizardFramework<Notes, Form>;
using Step = wizard_step::core::wizard::WizardStep<Notes, Form>;
using Page = wizard_step::core::wizard::WizardNormal<Notes, Form>;

class FormStep : public Step {
public:
    explicit FormStep(std::size_t position) : m_position(position) {}
    std::string title() const override { return "步骤 " + std::to_string(m_position + 1); }
    StepResult content(Notes* notes, Form& form) override {
        // Counts draws so a test can see in which frames the step was shown.
        ++form.drawn[m_position];
        // Notes is optional: a wizard built without one passes nullptr.
        if (notes != nullptr) notes->lines.push_back(title());
        // Moving out of the optional leaves it engaged with a moved-from value, so the reset below
        // is what makes a queued answer apply to one frame only.
        std::optional<StepResult> answer = std::move(form.answers[m_position]);
        form.answers[m_position].reset();
        return answer ? std::move(*answer) : StepResult(WizardStatusCode::stay());
    }
    bool can_next(const Form& form) const override { return form.complete[m_position]; }

private:
    std::size_t m_position;
};

// A greeting with a start button, as the modes' greeting pages have.
class StartPage : public Page {
public:
    // Answers goto_next on the frame its button is clicked, otherwise stay.
    StepResult content(Notes*, Form&) override {
        if (ui_kit::button::styled_button("开始", {})) return WizardStatusCode::goto_next();
        return WizardStatusCode::stay();
    }
};

class LabelPage : public Page {
public:
    explicit LabelPage(std::string label) : m_label(std::move(label)) {}
    StepResult content(Notes*, Form&) override {
        ImGui::TextUnformatted(m_label.c_str());
        // Probed so the harness can find the page by its label text.
        ui_kit::probe::note(m_label);
        return WizardStatusCode::stay();
    }

private:
    std::string m_label;
};

Wizard make_wizard(std::size_t steps) {
    // Every step starts incomplete, with no queued answer and zero draws; each FormStep is given
    // its own index into these vectors.
    Form form{std::vector<bool>(steps, false), std::vector<std::optional<StepResult>>(steps), std::vector<int>(steps, 0)};
    Wizard::Steps list;
    for (std::size_t i = 0; i < steps; ++i) list.push_back(std::make_unique<FormStep>(i));
    return Wizard(std::move(list), Notes{}, std::move(form))
        .with_greeting_step(std::make_unique<StartPage>())
        .with_finished_step(std::make_unique<LabelPage>("finished page"))
        .with_canceled_step(std::make_unique<LabelPage>("canceled page"));
}

// A harness that draws the wizard every frame and keeps what show() returned.
struct WizardScreen {
    // The scene captures this, so the screen must stay where it was built. The first frame puts
    // the greeting on screen.
    explicit WizardScreen(std::size_t steps) : wizard(make_wizard(steps)) {
        ui.set_scene([this] { ui_harness::in_window([this] { last = wizard.show(); }); });
        ui.frame();
    }
    void start() {
        // The click makes the start page answer goto_next; the frame after it draws the first
        // step.
        ASSERT_TRUE(ui.click("开始"));
        ui.frame();
        ASSERT_EQ(wizard.state(), WizardState::Running);
    }
    // Writes into the wizard's own Form, not the one make_wizard built, which was moved into the
    // wizard.
    void allow_next(std::size_t step, bool allowed = true) { wizard.context().complete[step] = allowed; }

    ui_harness::Harness ui;
    Wizard wizard;
    std::expected<void, Report> last;
};

TEST(NavigationBar, shows_the_buttons_of_the_position_from_the_right_edge) {
    struct Expected {
        std::string_view label;
        bool enabled;
    };
    struct Case {
        std::size_t index, count;
        bool can_next;
        std::vector<Expected> buttons;
    };
    // Buttons are listed from the right edge. A middle step shows cancel, next and back. On the
    // last step the next slot becomes finish when can_next holds and cancel otherwise, e.g. {2, 3,
    // true} gives back then finish. Back stays listed on the first step but disabled.
    const std::vector<Case> cases = {
        {0, 3, false, {{"取消", true}, {"下一步", false}, {"上一步", false}}},
        {0, 3, true, {{"取消", true}, {"下一步", true}, {"上一步", false}}},
        {1, 3, false, {{"取消", true}, {"下一步", false}, {"上一步", true}}},
        {2, 3, true, {{"上一步", true}, {"完成", true}}},
        {2, 3, false, {{"上一步", true}, {"取消", true}}},
        {0, 1, true, {{"上一步", false}, {"完成", true}}},
        {0, 1, false, {{"上一步", false}, {"取消", true}}},
    };
    for (const Case& c : cases) {
        const auto buttons = navigation_buttons(c.index, c.count, c.can_next);
        ASSERT_EQ(buttons.size(), c.buttons.size()) << "step " << c.index << " of " << c.count;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i].label, c.buttons[i].label) << "step " << c.index << " of " << c.count;
            EXPECT_EQ(buttons[i].enabled, c.buttons[i].enabled) << buttons[i].label;
        }
    }
}

TEST(Wizard, greeting_start_button_starts_the_first_step) {
    WizardScreen screen(3);
    EXPECT_EQ(screen.wizard.state(), WizardState::Greeting);
    EXPECT_FALSE(screen.ui.drawn("下一步")) << "the greeting has no navigation bar";
    screen.start();
    EXPECT_EQ(screen.wizard.index(), 0u);
    EXPECT_TRUE(screen.ui.drawn("步骤 1"));
    EXPECT_FALSE(screen.ui.drawn("开始"));
    // The start frame drew step 1 exactly once.
    EXPECT_EQ(screen.wizard.context().drawn[0], 1) << "the step is drawn from the frame after the start";
}

TEST(Wizard, next_is_clickable_only_when_the_step_is_complete) {
    WizardScreen screen(3);
    screen.start();
    ASSERT_TRUE(screen.ui.drawn("下一步"));
    EXPECT_FALSE(screen.ui.find("下一步")->enabled);
    // A disabled button does not take the click.
    EXPECT_FALSE(screen.ui.click("下一步"));
    EXPECT_FALSE(screen.ui.find("上一步")->enabled) << "nothing to go back to on the first step";

    screen.allow_next(0);
    // A frame is needed so the bar is redrawn with next enabled before the click.
    screen.ui.frame();
    ASSERT_TRUE(screen.ui.click("下一步"));
    // The click moves the index at once, before any frame.
    EXPECT_EQ(screen.wizard.index(), 1u);
    screen.ui.frame();
    EXPECT_TRUE(screen.ui.drawn("步骤 2"));
    ASSERT_TRUE(screen.ui.click("上一步"));
    EXPECT_EQ(screen.wizard.index(), 0u);
}

TEST(Wizard, buttons_read_back_next_cancel_from_left_to_right) {
    WizardScreen screen(3);
    screen.start();
    const float back = screen.ui.find("上一步")->min.x;
    const float next = screen.ui.find("下一步")->min.x;
    const float cancel = screen.ui.find("取消")->min.x;
    EXPECT_LT(back, next);
    EXPECT_LT(next, cancel);
    const auto size = screen.ui.find("下一步");
    EXPECT_GE(size->max.x - size->min.x, 100.0f);
    EXPECT_GE(size->max.y - size->min.y, 36.0f);
}

TEST(Wizard, cancel_on_a_later_step_shows_the_canceled_page) {
    WizardScreen screen(3);
    screen.start();
    screen.allow_next(0);
    screen.ui.frame();
    ASSERT_TRUE(screen.ui.click("下一步"));
    screen.ui.frame();
    ASSERT_TRUE(screen.ui.click("取消"));
    EXPECT_EQ(screen.wizard.state(), WizardState::Canceled);
    // Canceling from the second step leaves the index at 0.
    EXPECT_EQ(screen.wizard.index(), 0u);
    // Two frames pass before the canceled page is checked.
    screen.ui.frame(2);
    EXPECT_TRUE(screen.ui.drawn("canceled page"));
    EXPECT_FALSE(screen.ui.drawn("上一步"));
    EXPECT_FALSE(screen.ui.drawn("finished page"));
}

TEST(Wizard, the_last_step_finishes_when_complete_and_cancels_otherwise) {
    WizardScreen screen(2);
    screen.start();
    screen.allow_next(0);
    screen.ui.frame();
    ASSERT_TRUE(screen.ui.click("下一步"));
    screen.ui.frame();
    EXPECT_FALSE(screen.ui.drawn("完成"));
    EXPECT_FALSE(screen.ui.drawn("下一步"));
    ASSERT_TRUE(screen.ui.drawn("取消"));
    // Back is the rightmost button, so the incomplete last step's cancel sits to its left.
    EXPECT_LT(screen.ui.find("取消")->min.x, screen.ui.find("上一步")->min.x);

    screen.allow_next(1);
    screen.ui.frame();
    ASSERT_TRUE(screen.ui.drawn("完成"));
    EXPECT_FALSE(screen.ui.drawn("取消"));
    EXPECT_LT(screen.ui.find("完成")->min.x, screen.ui.find("上一步")->min.x);
    ASSERT_TRUE(screen.ui.click("完成"));
    EXPECT_EQ(screen.wizard.state(), WizardState::Finished);
    // Finishing keeps the index on the last step.
    EXPECT_EQ(screen.wizard.index(), 1u);
    screen.ui.frame();
    EXPECT_TRUE(screen.ui.drawn("finished page"));
}

TEST(Wizard, a_one_step_wizard_offers_only_back_and_finish_or_cancel) {
    WizardScreen screen(1);
    screen.start();
    EXPECT_FALSE(screen.ui.find("上一步")->enabled);
    EXPECT_TRUE(screen.ui.drawn("取消"));
    EXPECT_FALSE(screen.ui.drawn("下一步"));
    screen.allow_next(0);
    screen.ui.frame();
    EXPECT_TRUE(screen.ui.drawn("完成"));
}

TEST(Wizard, step_answers_move_log_or_stay) {
    struct Case {
        std::string name;
        std::size_t start_index;
        StepResult answer;
        std::size_t index_after;
        Level level;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"next from the first", 0, WizardStatusCode::goto_next(), 1, Level::Info, "show_ui goto_next"},
        {"next on the last", 2, WizardStatusCode::goto_next(), 2, Level::Info, "show_ui goto_next"},
        {"back from the second", 1, WizardStatusCode::goto_last(), 0, Level::Info, "show_ui goto_last"},
        {"back on the first", 0, WizardStatusCode::goto_last(), 0, Level::Info, "show_ui goto_last"},
        {"failure text", 1, WizardStatusCode::failed("invalid config"), 1, Level::Error,
         "Step failed: \"invalid config\""},
        {"error report", 1, std::unexpected(Report("not found the sheet").context("read 门店1.xlsx")), 1,
         Level::Error, "Step UI rendering failed"},
    };
    for (const Case& c : cases) {
        WizardScreen screen(3);
        screen.start();
        for (std::size_t i = 0; i < c.start_index; ++i) {
            // apply_navigation moves without checking can_next, though no step here is complete.
            screen.wizard.apply_navigation(NavAction::Next);
        }
        ASSERT_EQ(screen.wizard.index(), c.start_index) << c.name;
        // The capture starts after the moves, so it holds only the records of the frame below.
        const core_utils::log::Capture log;
        // Queued for exactly one frame; see FormStep::content.
        screen.wizard.context().answers[c.start_index] = c.answer;
        screen.ui.frame();
        EXPECT_EQ(screen.wizard.index(), c.index_after) << c.name;
        EXPECT_EQ(screen.wizard.state(), WizardState::Running) << c.name;
        EXPECT_TRUE(log.contains(c.level, wizard_target, c.message)) << c.name;
        // Whatever a step answers, show() still succeeds and the wizard stays Running.
        EXPECT_TRUE(screen.last.has_value()) << c.name << ": a step's trouble is not the caller's";
        if (!c.answer) {
            // The Debug record joins the report's context and message: "read 门店1.xlsx: not found
            // the sheet".
            EXPECT_TRUE(log.contains(Level::Debug, wizard_target, "step error: read 门店1.xlsx: not found the sheet"));
        }
    }
}

TEST(Wizard, steps_receive_the_wizard_handler) {
    WizardScreen screen(2);
    screen.start();
    screen.ui.frame();
    ASSERT_NE(screen.wizard.handler(), nullptr);
    // Step 1 drew twice, once in start()'s frame and once in the frame above, and both draws wrote
    // into the handler's Notes.
    EXPECT_EQ(screen.wizard.handler()->lines, (std::vector<std::string>{"步骤 1", "步骤 1"}));

    Wizard::Steps steps;
    steps.push_back(std::make_unique<FormStep>(0));
    // std::nullopt builds a wizard with no Notes, so handler() is null.
    Wizard without_handler(std::move(steps), std::nullopt, Form{{true}, {std::nullopt}, {0}});
    without_handler.apply_navigation(NavAction::None);
    EXPECT_EQ(without_handler.handler(), nullptr);
}

TEST(Wizard, greeting_errors_reach_the_caller_and_other_answers_keep_the_greeting) {
    class AnsweringGreeting : public Page {
    public:
        explicit AnsweringGreeting(StepResult answer) : m_answer(std::move(answer)) {}
        StepResult content(Notes*, Form&) override { return m_answer; }

    private:
        StepResult m_answer;
    };
    // Failure text, back and stay on the greeting neither start the wizard nor reach the caller.
    const std::vector<StepResult> answers = {WizardStatusCode::failed("no"), WizardStatusCode::goto_last(),
                                             WizardStatusCode::stay()};
    for (const StepResult& answer : answers) {
        Wizard wizard = make_wizard(2).with_greeting_step(std::make_unique<AnsweringGreeting>(answer));
        ui_harness::Harness ui;
        std::expected<void, Report> shown;
        ui.set_scene([&] { ui_harness::in_window([&] { shown = wizard.show(); }); });
        ui.frame(2);
        EXPECT_TRUE(shown.has_value());
        EXPECT_EQ(wizard.state(), WizardState::Greeting);
    }

    // Only an error Report from the greeting is passed on by show().
    Wizard failing = make_wizard(2).with_greeting_step(
        std::make_unique<AnsweringGreeting>(std::unexpected(Report("cannot read assets/start.png"))));
    ui_harness::Harness ui;
    std::expected<void, Report> shown;
    ui.set_scene([&] { ui_harness::in_window([&] { shown = failing.show(); }); });
    ui.frame();
    ASSERT_FALSE(shown.has_value());
    EXPECT_EQ(shown.error().message(), "cannot read assets/start.png");
}

TEST(Wizard, missing_pages_and_empty_step_lists_draw_nothing) {
    ui_harness::Harness ui;
    // Default-built: no steps and no greeting, finished or canceled page.
    Wizard bare;  // no steps, no pages
    Wizard no_steps(Wizard::Steps{}, Notes{}, Form{});
    std::vector<std::expected<void, Report>> shown;
    ui.set_scene([&] {
        ui_harness::in_window([&] {
            shown.push_back(bare.show());
            shown.push_back(no_steps.show());
        });
    });
    ui.frame();
    // No canceled page was given, so the canceled state draws nothing either.
    no_steps.apply_navigation(NavAction::Cancel);
    ui.frame();
    EXPECT_TRUE(ui.labels().empty());
    for (const auto& result : shown) EXPECT_TRUE(result.has_value());
    EXPECT_EQ(bare.state(), WizardState::Greeting);
}

TEST(FailureText, is_quoted_with_escapes_as_in_the_log) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"invalid config", R"("invalid config")"},
        {"", R"("")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\out)", R"("C:\\out")"},
        {"two\nlines\tand\rmore", R"("two\nlines\tand\rmore")"},
        {std::string("bell\x07", 5), R"("bell\u{7}")"},
        {"无效配置", "\"无效配置\""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(wizard_step::core::defs::quoted(text), expected);
}

}  // namespace
