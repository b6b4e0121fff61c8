#pragma once
// The application object: ImGui calls update() once per frame. It reacts to
// the selected page, keeps the light look, and lays out the menu bar, the
// status bar, the mode list and the central area (an information page or the
// wizard of the selected mode).
//
// Pages change through the page channel: the mode list and the menu send late
// in a frame, update() takes at most one page at the start of the next, and
// the frame after that rebuilds the wizard of a newly entered mode.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <path_picker/dialogs.hpp>

#include "defs/config.hpp"
#include "logic/config.hpp"
#include "talvor/mode_options.hpp"
#include "ui/menu.hpp"
#include "ui/trans/app_wizard.hpp"
#include "ui/welcome.hpp"

namespace talvor {

using talvorlib::defs::config::PageID;

inline constexpr const char* log_target = "talvor";

class MyApp {
public:
    // `dialogs` is what the wizards' file steps open; it must outlive the app.
    MyApp(talvorlib::ui::menu::PageSender sender, talvorlib::ui::menu::PageReceiver receiver,
          path_picker::dialogs::FileDialogs& dialogs);

    // One frame, drawn into the main viewport of the current ImGui context.
    void update();

    // Whether a page message or a page change waits for the next frame, or a
    // table just shown (or just given what a read found) still fits its
    // columns: the frame loop must draw again even without input.
    bool wants_another_frame() const;

    // Whether a conversion is running, in the shown wizard or in one left
    // while its run went on: the frame loop keeps drawing its progress, and
    // closing the window waits for it.
    bool busy() const;

    // Whether a page reads the user's files on a thread of its own: the frame
    // loop keeps drawing, so what it read shows as soon as it is read.
    bool reading() const;

    // The window's close button: true when the window may close now. During
    // a run it asks first ("停止并关闭" or "继续处理") and answers false.
    bool request_close();
    // Whether "停止并关闭" was chosen: the runs were asked to stop, and the
    // window closes (the process ends once they have).
    bool close_confirmed() const { return m_close_confirmed; }
    // Asks every running conversion to stop; each writes nothing.
    void stop_runs();
    // Files and folders dropped on the window: the shown mode's file step
    // takes them; elsewhere the status bar says which step does.
    void drop_files(const std::vector<std::filesystem::path>& paths);
    // The options of each mode remembered between starts: entering a mode
    // starts from them, and each time a run starts, the running mode's
    // options are taken in and `on_run_start` is told them all (to write
    // them to the settings). Without this call modes start from their defaults.
    void remember_mode_options(mode_options::ModeOptions options,
                               std::function<void(const mode_options::ModeOptions&)> on_run_start);
    const std::optional<mode_options::ModeOptions>& remembered_mode_options() const { return m_mode_options; }

    // The status bar's line about the last drop; empty when there is none.
    const std::string& drop_notice() const { return m_drop_notice; }

    PageID page() const { return m_page; }
    PageID last_page() const { return m_last_page; }
    const talvorlib::ui::trans::AppWizard& wizard() const { return m_wizard; }
    talvorlib::ui::trans::AppWizard& wizard() { return m_wizard; }
    const talvorlib::logic::config::AppConfig& config() const { return m_config; }
    const talvorlib::ui::menu::MyMenu& menu() const { return m_menu; }

private:
    void react_to_page();
    void keep_light_theme() const;
    void take_page_message();
    float show_status_bar() const;
    float show_mode_list(float top, float bottom);
    void show_central_area(float left, float top, float bottom);
    void show_close_question();
    void notice_run_start();

    talvorlib::ui::menu::MyMenu m_menu;
    std::optional<talvorlib::ui::menu::PageReceiver> m_page_rx;
    path_picker::dialogs::FileDialogs* m_dialogs;
    talvorlib::ui::trans::AppWizard m_wizard;
    // Wizards left for another mode while their conversion ran: each finishes
    // its run, writing its output whole, and goes once the run has ended.
    std::vector<talvorlib::ui::trans::AppWizard> m_retired;
    talvorlib::logic::config::AppConfig m_config;
    talvorlib::ui::welcome::WelcomeCache m_welcome_cache;
    PageID m_page = PageID::Welcome;
    PageID m_last_page = PageID::Welcome;
    std::string m_drop_notice;
    bool m_close_asked = false;
    bool m_close_confirmed = false;
    std::optional<mode_options::ModeOptions> m_mode_options;
    std::function<void(const mode_options::ModeOptions&)> m_on_run_start;
    // Runs the shown wizard has started, as last seen.
    std::size_t m_runs_seen = 0;
};

// Whether a style is a dark theme (dark window background).
bool is_dark(const ImGuiStyle& style);

} // namespace talvor
