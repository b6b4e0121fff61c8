/*
 * Draws the wizard pages that every mode shares and runs their click actions: the greeting,
 * choosing source files, the output path box, and the processing page that starts, stops and
 * reports a conversion held by the AppEventHandler. The click actions (choose_input_files,
 * start_processing, stop_processing, open_in_desktop) do the work and post lines to the handler's
 * log. The drawing and button functions only report clicks, so callers chain them. The processing
 * parts read the handler's busy state and its conversion's progress and stop flag on every frame.
 * StepProcess asks its mode's function for an order each frame, and the job itself is built only
 * on the frame the start button is clicked.
 */
#include "ui/trans/step_pages.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <imgui.h>

#include <core_utils/log.hpp>
#include <path_picker/file_picker.hpp>
#include <path_picker/opener.hpp>
#include <ui_kit/button.hpp>
#include <ui_kit/fonts.hpp>
#include <ui_kit/icon_label.hpp>
#include <ui_kit/image.hpp>
#include <ui_kit/probe.hpp>
#include <ui_kit/scale.hpp>
#include <ui_kit/scroll_list.hpp>

#include "defs/error.hpp"
#include "logic/common/failure.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::ui::trans {

namespace {

namespace fs = std::filesystem;
using utils::xlsx::path::from_utf8;
using utils::xlsx::path::to_utf8;
using ui_kit::scale::px;
using wizard_step::core::defs::WizardStatusCode;

constexpr const char* log_target = "talvorlib::ui::trans";
// Grey for secondary lines: hints, the reading notice and the progress status.
constexpr ImU32 grey = IM_COL32(160, 160, 160, 255);
// Upper bound, in points, for each example picture on the greeting.
const ImVec2 picture_limit{150.0f, 150.0f};

// Judges the theme by the red channel of the window background alone: below 0.5 counts as dark.
bool dark_theme() { return ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f; }

// A separator with 3 scaled points of empty room above and below it.
void separator() {
    ImGui::Dummy(ImVec2(0.0f, px(3.0f)));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, px(3.0f)));
}

// A framed box `height` points high.
class Frame {
public:
    // Pushes two colours and two style variables, then opens the child; the destructor pops
    // exactly these counts after EndChild, so a Frame must be a scoped object whose scope closes
    // before anything else is pushed or popped at that level. Width 0 fills the available width,
    // and the height is scaled by px.
    Frame(const char* id, ImU32 fill, ImU32 outline, float rounding, float height) {
        ImGui::PushStyleColor(ImGuiCol_ChildBg, fill);
        ImGui::PushStyleColor(ImGuiCol_Border, outline);
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, px(rounding));
        ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
        ImGui::BeginChild(id, ImVec2(0.0f, px(height)), true, ImGuiWindowFlags_NoScrollbar);
    }
    ~Frame() {
        ImGui::EndChild();
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor(2);
    }
    // A copy would run the destructor twice and pop the style stacks twice.
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
};

// A button filled with one colour and labelled in white.
ui_kit::button::ButtonStyle filled(ImU32 fill, ImU32 border, float rounding, ImVec2 min_size) {
    ui_kit::button::ButtonStyle style;
    style.fill = fill;
    style.border = border;
    style.text = IM_COL32(255, 255, 255, 255);
    style.rounding = rounding;
    style.min_size = min_size;
    return style;
}

void picture(std::string_view path) {
    // A missing picture leaves its place empty; the page still works.
    (void)ui_kit::image::ImageViewer{from_utf8(path), picture_limit}.show();
}

// Widens horizontal spacing to 8 scaled points for this one row of five pictures, keeps the
// vertical spacing, and the single PopStyleVar restores it.
void example_pictures(const Greeting& greeting) {
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(px(8.0f), spacing.y));
    picture(greeting.first_source);
    ImGui::SameLine();
    picture("assets/plus.png");
    ImGui::SameLine();
    picture(greeting.second_source);
    ImGui::SameLine();
    picture("assets/to.png");
    ImGui::SameLine();
    picture(greeting.output);
    ImGui::PopStyleVar();
}

}  // namespace

StepResult show_greeting(const Greeting& greeting) {
    // The heading blue is lighter on a dark theme so it stays readable.
    const ImU32 heading_colour = dark_theme() ? IM_COL32(100, 149, 237, 255) : IM_COL32(70, 130, 180, 255);
    ui_kit::fonts::text(24.0f, greeting.heading, heading_colour);
    ui_kit::probe::note(greeting.heading);
    separator();

    // The start button stays in view below the scrolling description.
    const float button_room = px(40.0f) + ImGui::GetStyle().ItemSpacing.y * 3.0f;
    // The body gets the remaining height minus room for the button and three spacings, but never
    // less than 60 points; e.g. at scale 1 with 500 available and spacing 8, button_room is 40 +
    // 24 = 64 and the body is 436 high.
    ImGui::BeginChild("##greeting_body",
                      ImVec2(0.0f, std::max(ImGui::GetContentRegionAvail().y - button_room, px(60.0f))));
    ImGui::PushTextWrapPos(0.0f);
    ui_kit::fonts::text(14.0f, greeting.description);
    ImGui::PopTextWrapPos();
    ui_kit::probe::note(greeting.description);
    separator();
    example_pictures(greeting);
    ImGui::EndChild();

    separator();
    ui_kit::icon_label::IconLabel start;
    start.icon("assets/start.png");
    start.icon_size = 16.0f;
    start.text_size = 16.0f;
    start.width = 120.0f;
    start.border = true;
    // goto_next is returned only on the frame of the click; every other frame stays on the page.
    if (start.show("开始").clicked) return WizardStatusCode::goto_next();
    return WizardStatusCode::stay();
}

// The key names this request to the dialogs object, apart from the "output_file" key the output
// box uses.
path_picker::dialogs::OpenFilesRequest input_files_request() {
    path_picker::dialogs::OpenFilesRequest request;
    request.title = "选择多个文件";
    request.key = "input_files";
    // Text tables are read as workbooks of one sheet; the first filter shows both kinds.
    request.filters.push_back({"Excel and text files", {"xls", "xlsx", "et", "csv", "txt", "tsv"}});
    request.filters.push_back({"Excel files", {"xls", "xlsx", "et"}});
    request.filters.push_back({"Text files", {"csv", "txt", "tsv"}});
    return request;
}

// Two outcomes give nullopt: a dialog that failed, which is logged and posted, and an empty
// choice, taken as a cancel, which posts nothing.
std::optional<std::vector<fs::path>> pick_input_files(path_picker::dialogs::FileDialogs& dialogs,
                                                     const AppEventHandler* handler,
                                                     const path_picker::dialogs::OpenFilesRequest& request) {
    auto chosen = dialogs.pick_files(request);
    if (!chosen) {
        TLOG_WARN(log_target, "file dialog: {}", chosen.error());
        defs::event::ui_log(handler, "无法打开文件选择窗口: " + chosen.error());
        return std::nullopt;
    }
    if (chosen->empty()) return std::nullopt;
    return std::move(*chosen);
}

// On nullopt the caller's list is left untouched, so cancelling keeps the earlier choice.
bool choose_input_files(path_picker::dialogs::FileDialogs& dialogs, const AppEventHandler* handler,
                        std::vector<fs::path>& input_files, const path_picker::dialogs::OpenFilesRequest& request) {
    auto chosen = pick_input_files(dialogs, handler, request);
    if (!chosen) return false;
    input_files = std::move(*chosen);
    defs::event::ui_log(handler, fmt::format("已选择 {} 个源文件", input_files.size()));
    return true;
}

bool input_files_button() {
    return ui_kit::button::styled_button(
        "选择源文件", filled(IM_COL32(60, 130, 220, 255), IM_COL32(60, 130, 220, 255), 6.0f, ImVec2(120.0f, 32.0f)));
}

// An empty list draws nothing, not even the count line.
void show_chosen_files(std::span<const fs::path> input_files, bool emoji_marker) {
    if (input_files.empty()) return;
    show_chosen_count(input_files.size(), emoji_marker);
    ui_kit::scroll_list::show_scroll_list(input_files, dark_theme());
}

// The count and its marker sit inside a 40-point frame; the heading is drawn after the frame's
// scope has closed, so it falls below the box.
void show_chosen_count(std::size_t file_count, bool emoji_marker) {
    const std::string count = fmt::format("已选择 {} 个文件", file_count);
    {
        const Frame frame("##chosen_count", IM_COL32(240, 245, 255, 255), IM_COL32(200, 220, 255, 255), 6.0f, 40.0f);
        if (emoji_marker) {
            ui_kit::fonts::text(18.0f, "📁");
        } else {
            (void)ui_kit::image::ImageViewer{"assets/file.png", ImVec2(20.0f, 20.0f)}.show();
        }
        ImGui::SameLine();
        ui_kit::fonts::text(16.0f, count);
        ui_kit::probe::note(count);
    }
    ui_kit::fonts::text(18.0f, "已选择的文件：");
}

// An empty notice draws nothing. TextUnformatted takes the view's bounds, so the text needs no
// terminator and no format characters in it are interpreted.
void show_preview_notice(std::string_view notice, bool failure) {
    if (notice.empty()) return;
    ImGui::PushTextWrapPos(0.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, failure ? IM_COL32(220, 50, 50, 255) : grey);
    ImGui::TextUnformatted(notice.data(), notice.data() + notice.size());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ui_kit::probe::note(notice);
}

// Joins the failure's readable line with its technical text, which is wrapped in the conversion
// prefix and suffix.
std::string preview_failure_line(const defs::error::Report& report) {
    const logic::common::FailureText failure = logic::common::failure_text(report);
    return fmt::format("无法预览: {}{}{}{}", failure.line, defs::conversion::technical_prefix, failure.technical,
                       defs::conversion::technical_suffix);
}

void show_reading(const fs::path& file) {
    ui_kit::fonts::text(14.0f, "正在读取…", grey);
    ui_kit::probe::note("正在读取…");
    ui_kit::fonts::text(12.0f, to_utf8(file.filename()), grey);
}

void show_output_file(path_picker::dialogs::FileDialogs& dialogs, fs::path& output_file,
                      std::span<const fs::path> input_files) {
    // Runs every frame while there are inputs, before the picker draws, so set_default_path is
    // handed the current path each time and decides whether it changes.
    if (!input_files.empty()) set_default_path(output_file, input_files.front());
    ui_kit::fonts::text(16.0f, "输出文件路径:");
    {
        const Frame frame("##output_box", IM_COL32(245, 245, 250, 255), IM_COL32(220, 220, 230, 255), 6.0f, 44.0f);
        // The picker starts from the current path and writes its path back after ui, so typing or
        // browsing updates output_file in the same frame.
        path_picker::file_picker::FilePicker picker(to_utf8(output_file));
        picker.set_file_type({"xlsx"}).set_dialog_key("output_file");
        picker.ui(dialogs);
        output_file = from_utf8(picker.path);
    }
    // A refused name stays in the box with the OutputLegacyName text in red beneath it;
    // output_file_chosen keeps the step from going on.
    if (output_format_refused(output_file)) {
        const std::string hint = logic::common::Failure{logic::common::FailureKind::OutputLegacyName, output_file, {}, {}}.display();
        ImGui::PushTextWrapPos(0.0f);
        ui_kit::fonts::text(14.0f, hint, IM_COL32(220, 50, 50, 255));
        ImGui::PopTextWrapPos();
        ui_kit::probe::note(hint);
    }
    ui_kit::fonts::text(14.0f, "选择的输出路径:", grey);
    std::vector<fs::path> shown;
    // The list shows the single chosen path, or is empty before one is chosen.
    if (!output_file.empty()) shown.push_back(output_file);
    ui_kit::scroll_list::show_scroll_list(shown, dark_theme());
}

bool output_format_refused(const fs::path& output_file) {
    // The extension is lower-cased byte by byte before comparing, e.g. "Report.XLS" gives ".xls"
    // and is refused, "a.xlsx" passes, and a name without an extension gives "" and passes.
    std::string extension = to_utf8(output_file.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".xls" || extension == ".et";
}

bool output_file_chosen(const fs::path& output_file) {
    return !output_file.empty() && !output_format_refused(output_file);
}

std::string start_line(std::size_t file_count) { return fmt::format("开始处理 {} 个文件...", file_count); }

std::string completion_line(const fs::path& output_file) {
    return fmt::format("处理完成，输出文件: {}", to_utf8(output_file));
}

std::string quoted_completion_line(const fs::path& output_file) {
    return fmt::format("处理完成，输出文件: {}", defs::error::debug_quote(to_utf8(output_file)));
}

std::string warning_line(const std::string& warning) { return fmt::format("注意: {}", warning); }

// Each warning becomes its own log event, in the given order; the result of send is discarded.
void post_warnings(const defs::event::Sender& log, const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings)
        (void)log.send(defs::event::MyEvent::log(defs::event::LogField::now(warning_line(warning))));
}

// With no handler or a run going, it returns false before posting anything. Otherwise the start
// line is posted before the job starts, and the result is whatever start_conversion reports.
bool start_processing(AppEventHandler* handler, std::size_t file_count, defs::conversion::ConversionRunner::Job job,
                      std::string completion) {
    if (handler == nullptr || handler->busy()) return false;
    defs::event::ui_log(handler, start_line(file_count));
    return handler->start_conversion(std::move(job), std::move(completion));
}

// current names files[done], the next file to read, and stays empty once done reaches total or the
// list's end; e.g. files a, b, c with done 1 of 3 give "b", and done 3 gives nothing.
defs::conversion::Progress file_progress(std::span<const fs::path> files, std::size_t done, std::size_t total) {
    defs::conversion::Progress progress{done, total, {}};
    if (done < total && done < files.size()) progress.current = to_utf8(files[done].filename());
    return progress;
}

// Only sets the stop request; the run ends by itself later, so busy() stays true until then.
bool stop_processing(AppEventHandler* handler) {
    if (handler == nullptr || !handler->busy()) return false;
    TLOG_INFO(log_target, "stop asked for the running conversion");
    handler->conversion().request_stop();
    return true;
}

bool open_in_desktop(const AppEventHandler* handler, const fs::path& path) {
    auto opened = path_picker::opener::open_path(path);
    if (!opened) {
        defs::event::ui_log(handler, "无法打开: " + opened.error());
        return false;
    }
    return true;
}

// show_process and StepProcess call this first each frame; with no handler it does nothing.
void drain_events(AppEventHandler* handler) {
    if (handler != nullptr) handler->handle_event();
}

// Drawn every frame but enabled only with a handler that is not busy.
bool start_button(const AppEventHandler* handler) {
    const bool idle = handler != nullptr && !handler->busy();
    return ui_kit::button::styled_button(
        "开始处理", filled(IM_COL32(40, 180, 100, 255), IM_COL32(30, 160, 80, 255), 8.0f, ImVec2(120.0f, 36.0f)), idle);
}

// Shown only during a run, on the same line as the start button.
bool stop_button(const AppEventHandler* handler) {
    if (handler == nullptr || !handler->busy()) return false;
    ImGui::SameLine();
    // Once asked, the button stays shut until the engine has stopped.
    return ui_kit::button::styled_button(
        "停止", filled(IM_COL32(220, 80, 60, 255), IM_COL32(200, 60, 40, 255), 8.0f, ImVec2(90.0f, 36.0f)),
        !handler->conversion().stop_requested());
}

void show_output_actions(const AppEventHandler* handler, const fs::path& output_file) {
    // The buttons appear only once a successful run has ended and the output exists as a regular
    // file; the error_code overload turns a failed check into hidden buttons instead of an
    // exception.
    if (handler == nullptr || handler->busy() || !handler->conversion().last_run_succeeded()) return;
    std::error_code error;
    if (output_file.empty() || !fs::is_regular_file(output_file, error)) return;
    const auto style = filled(IM_COL32(60, 130, 220, 255), IM_COL32(60, 130, 220, 255), 6.0f, ImVec2(120.0f, 30.0f));
    if (ui_kit::button::styled_button("打开文件", style)) open_in_desktop(handler, output_file);
    ImGui::SameLine();
    if (ui_kit::button::styled_button("打开所在文件夹", style)) {
        // The folder comes from the absolute path: a relative "out.xlsx" has an empty parent,
        // while its absolute form gives the working folder.
        open_in_desktop(handler, fs::absolute(output_file, error).parent_path());
    }
}

void show_progress(const AppEventHandler* handler) {
    if (handler == nullptr || !handler->busy()) return;
    const defs::conversion::Progress progress = handler->conversion().progress();
    // A total of 0 gives an empty bar rather than a division by zero; e.g. 2 of 8 gives 0.25, with
    // the overlay "2 / 8".
    const float fraction =
        progress.total == 0 ? 0.0f : static_cast<float>(progress.done) / static_cast<float>(progress.total);
    const std::string overlay = fmt::format("{} / {}", progress.done, progress.total);
    ImGui::ProgressBar(fraction, ImVec2(-1.0f, 0.0f), overlay.c_str());
    ui_kit::probe::note("##conversion_progress");
    // The status takes the first case that holds: a stop was asked, every file has been read (so
    // the output is being written), a current file is named, otherwise preparing.
    std::string reading = "正在准备...";
    if (handler->conversion().stop_requested()) {
        reading = "正在停止...";
    } else if (progress.total > 0 && progress.done >= progress.total) {
        reading = "正在写入输出文件...";
    } else if (!progress.current.empty()) {
        reading = fmt::format("正在读取: {}", progress.current);
    }
    ui_kit::fonts::text(12.0f, reading, grey);
    ui_kit::probe::note(reading);
}

StepResult StepGreeting::content(AppEventHandler* /*handler*/, AppConfig& /*context*/) {
    return show_greeting(m_greeting);
}

StepResult StepProcess::content(AppEventHandler* handler, AppConfig& context) {
    const std::optional<ProcessOrder> order = m_process(context);
    if (!order) {
        drain_events(handler);
        return WizardStatusCode::stay();
    }
    // Without a handler, the plain job is passed on, but the start button is then disabled, so it
    // is never asked for.
    if (order->job_with_log && handler != nullptr) {
        // The lambda takes the local order by reference, which holds because show_process calls it
        // within this call.
        show_process(handler, order->file_count, [&] { return order->job_with_log(handler->sender()); },
                     order->completion, order->output_file);
        return WizardStatusCode::stay();
    }
    show_process(handler, order->file_count, order->job, order->completion, order->output_file);
    return WizardStatusCode::stay();
}

StepResult StepFinished::content(AppEventHandler* /*handler*/, AppConfig& /*context*/) {
    show_trans_finished();
    return WizardStatusCode::stay();
}

}  // namespace talvorlib::ui::trans
