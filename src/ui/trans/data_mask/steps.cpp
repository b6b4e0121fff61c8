/*
 * Draws the data-masking wizard's rule and output-folder pages and builds the run.
 * StepRules::content shows the header-rows list and gets the preview through current_preview,
 * which reads it on a background thread keyed by the first file and header rows. On each frame it
 * then lets the user pick a sheet, tick columns and pick kinds, and rewrites the input's rules
 * from the preview before drawing the samples. StepOutputFolder defaults the folder to the first
 * source's folder and lists every path the run will write. process hands the engine a copy of the
 * input and posts its warnings, outputs and report into the processing log.
 */
#include "ui/trans/data_mask/steps.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <core_utils/log.hpp>
#include <ui_kit/cut_text.hpp>
#include <ui_kit/fonts.hpp>
#include <ui_kit/probe.hpp>
#include <ui_kit/scale.hpp>
#include <xlsx/cell_ref.hpp>

#include "logic/data_mask/handle.hpp"
#include "ui/trans/table.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::ui::trans::data_mask {

namespace {

namespace fs = std::filesystem;
namespace handle = logic::data_mask::handle;
using logic::data_mask::mask_label;
using logic::data_mask::PseudonymKey;
using utils::xlsx::path::from_utf8;
using utils::xlsx::path::to_utf8;
using ui_kit::scale::px;
using wizard_step::core::defs::WizardStatusCode;

constexpr const char* log_target = "talvorlib::ui::trans::data_mask";
constexpr ImU32 grey = IM_COL32(140, 140, 140, 255);
constexpr ImU32 red = IM_COL32(220, 50, 50, 255);
// ImGui's tables stop at 64 columns; one is the row numbers.
constexpr std::uint32_t shown_columns_limit = 63;
// Where a masked column's kind list starts, in points from the rules' left edge.
constexpr float kind_list_x = 320.0f;

// Draws the text at 14 points and also notes it with the probe, so each label the page shows is
// recorded there.
void label(std::string_view text, ImU32 colour = 0) {
    ui_kit::fonts::text(14.0f, text, colour);
    ui_kit::probe::note(text);
}


PseudonymKey sample_key() {
    auto key = PseudonymKey::random();
    // Without the random source the samples still show the tokens' shape.
    return key ? *key : PseudonymKey::from_bytes({});
}

// Column letters, followed by the header when there is one. Column 3 with header "Phone" gives "C
// Phone"; with no header it gives "C". The caller must pass a column no greater than
// sheet.columns.
std::string column_name(const SheetPreview& sheet, std::uint32_t column) {
    const std::string letters = xlsx::column_letters(column);
    const std::string& header = sheet.headers[column - 1];
    return header.empty() ? letters : fmt::format("{} {}", letters, header);
}

// Offers 0 to 5 header rows. A new value changes the key current_preview reads under, so the
// preview is read again and the choices go back to the suggestions.
void header_rows_list(DataMask& input) {
    label("表头行数:");
    ImGui::SameLine(px(110.0f));
    ImGui::SetNextItemWidth(px(120.0f));
    const std::string shown = std::to_string(input.header_rows);
    const bool open = ImGui::BeginCombo("##header_rows", shown.c_str());
    ui_kit::probe::note("header_rows");
    if (!open) return;
    for (std::uint32_t rows = 0; rows <= 5; ++rows) {
        const std::string text = std::to_string(rows);
        if (ImGui::Selectable(text.c_str(), rows == input.header_rows)) input.header_rows = rows;
        ui_kit::probe::note(fmt::format("header_rows {}", rows));
    }
    ImGui::EndCombo();
}

void sheet_list(const MaskPreview& preview, std::size_t& chosen) {
    // With a single sheet there is nothing to pick, and `chosen` stays 0.
    if (preview.sheets.size() < 2) return;
    label("工作表:");
    ImGui::SameLine(px(110.0f));
    ImGui::SetNextItemWidth(px(220.0f));
    const bool open = ImGui::BeginCombo("##sheet", preview.sheets[chosen].name.c_str());
    ui_kit::probe::note("sheet");
    if (!open) return;
    for (std::size_t i = 0; i < preview.sheets.size(); ++i) {
        // ImGui hides the part after "##", so the list shows only the name while each item's ID
        // carries its index.
        const std::string text = fmt::format("{}##sheet{}", preview.sheets[i].name, i);
        if (ImGui::Selectable(text.c_str(), i == chosen)) chosen = i;
        ui_kit::probe::note(fmt::format("sheet {}", preview.sheets[i].name));
    }
    ImGui::EndCombo();
}

// One line per column: ticked when masked, the kind beside it.
void column_rules(SheetPreview& sheet) {
    // Columns past the table limit are neither listed here nor shown in the samples.
    const std::uint32_t columns = std::min(sheet.columns, shown_columns_limit);
    // One frame height per column plus 8 px, capped at 45% of the space left, and at least 60 px
    // below. With 25 px rows and 10 columns that is 258 px, but only 180 px when 400 px remain.
    const float height = std::min(ImGui::GetFrameHeightWithSpacing() * static_cast<float>(columns) + px(8.0f),
                                  ImGui::GetContentRegionAvail().y * 0.45f);
    // ImGui needs EndChild even when BeginChild returns false.
    if (!ImGui::BeginChild("##mask_columns", ImVec2(0.0f, std::max(height, px(60.0f))), true)) {
        ImGui::EndChild();
        return;
    }
    for (std::uint32_t column = 1; column <= columns; ++column) {
        const std::string letters = xlsx::column_letters(column);
        auto chosen = sheet.chosen.find(column);
        bool ticked = chosen != sheet.chosen.end();
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
        // Checkbox returns true only on the frame it is toggled, and `ticked` then holds the new
        // state.
        const bool clicked = ImGui::Checkbox(fmt::format("##mask{}", letters).c_str(), &ticked);
        ImGui::PopStyleVar();
        ui_kit::probe::note(fmt::format("mask {}", letters));
        if (clicked) {
            if (ticked) {
                const auto suggested = sheet.suggested.find(column);
                // Ticking again restores the detection's kind for that column, or a default Mask
                // when there was no suggestion.
                sheet.chosen[column] = suggested != sheet.suggested.end() ? suggested->second : Mask{};
            } else {
                sheet.chosen.erase(column);
            }
            // Looked up again because the insert or erase above left the old iterator pointing at
            // nothing valid.
            chosen = sheet.chosen.find(column);
        }
        ImGui::SameLine();
        // A long header stops short of the kind's list, whole on hover.
        const float name_room = px(kind_list_x) - ImGui::GetCursorPosX() - ImGui::GetStyle().ItemSpacing.x;
        ui_kit::cut_text::show(column_name(sheet, column), name_room, fmt::format("name {}", letters));
        // An unticked column shows only its name, with no kind list.
        if (chosen == sheet.chosen.end()) continue;
        ImGui::SameLine(px(kind_list_x));
        ImGui::SetNextItemWidth(px(180.0f));
        const std::string shown = mask_label(chosen->second);
        const bool open = ImGui::BeginCombo(fmt::format("##kind{}", letters).c_str(), shown.c_str());
        ui_kit::probe::note(fmt::format("kind {}", letters));
        ui_kit::probe::note(fmt::format("kind {} {}", letters, shown));
        // The grey marker means detection suggested this column, and it stays even after the kind
        // is changed.
        if (sheet.suggested.contains(column)) {
            ImGui::SameLine();
            ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(grey), "(识别)");
        }
        if (!open) continue;
        for (const Mask& mask : offered_masks()) {
            const std::string text = mask_label(mask);
            // Picking an entry writes straight into the preview's `chosen` map, which persists
            // across frames and feeds rules_of.
            if (ImGui::Selectable(text.c_str(), chosen->second == mask)) chosen->second = mask;
            ui_kit::probe::note(fmt::format("kind {} {}", letters, text));
        }
        ImGui::EndCombo();
    }
    ImGui::EndChild();
}

// The first rows, each masked cell as it is and as it will be written.
void sample_table(const SheetPreview& sheet, std::uint32_t header_rows, const PseudonymKey& key) {
    const std::uint32_t columns = std::min(sheet.columns, shown_columns_limit);
    // A sheet with no columns, or with no rows below the header, shows one grey line instead of a
    // table.
    if (columns == 0 || sheet.rows.empty()) {
        label("这个工作表表头以下没有数据", grey);
        return;
    }
    const ImU32 masked_colour = table::marked_cell_colour();
    // One extra leading column holds the row numbers.
    if (!table::begin_preview_table(fmt::format("##mask_sample {}", sheet.name).c_str(), static_cast<int>(columns) + 1,
                                    8.0f)) {
        return;
    }
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed);
    for (std::uint32_t column = 1; column <= columns; ++column) {
        ImGui::TableSetupColumn(column_name(sheet, column).c_str(), ImGuiTableColumnFlags_WidthFixed);
    }
    table::headers_row("mask_sample");
    for (std::size_t row = 0; row < sheet.rows.size(); ++row) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        // The sheet's row number is the index plus 1 plus the header rows. With one header row,
        // the first sample row is numbered 2.
        ImGui::TextDisabled("%zu", row + 1 + header_rows);
        for (std::uint32_t column = 1; column <= columns; ++column) {
            const std::string& original = sheet.rows[row][column - 1];
            // Empty cells are left undrawn, whether masked or not.
            if (original.empty()) continue;
            ImGui::TableSetColumnIndex(static_cast<int>(column));
            const auto chosen = sheet.chosen.find(column);
            if (chosen == sheet.chosen.end()) {
                ImGui::TextUnformatted(original.c_str());
                continue;
            }
            // Uses the page's own key, so pseudonyms show their shape but not the tokens the run
            // will write.
            const std::string masked = sample_of(chosen->second, original, key);
            ImGui::TextUnformatted(original.c_str());
            ImGui::SameLine();
            ImGui::PushStyleColor(ImGuiCol_Text, masked_colour);
            // An empty masked result is shown as a cleared marker, not as nothing.
            const std::string shown = masked.empty() ? std::string("→ (清空)") : "→ " + masked;
            ImGui::TextUnformatted(shown.c_str());
            ImGui::PopStyleColor();
            // The cell address is only built when a probe is installed. Column 3 in the first
            // sample row under one header row is "C2".
            if (ui_kit::probe::installed() != nullptr) {
                const std::string address =
                    xlsx::cell_ref_text(column, static_cast<std::uint32_t>(row + 1 + header_rows));
                ui_kit::probe::note(fmt::format("sample {} {}", address, masked));
            }
        }
    }
    ImGui::EndTable();
}

void separator() {
    ImGui::Dummy(ImVec2(0.0f, px(2.0f)));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, px(2.0f)));
}

// One masked copy per source, at the path the engine itself computes, then the report file last.
std::vector<fs::path> written_paths(const DataMask& input) {
    std::vector<fs::path> paths;
    for (const fs::path& source : input.sources) paths.push_back(handle::output_path(input, source));
    paths.push_back(input.output_folder / from_utf8(handle::report_file_name));
    return paths;
}

void post(const defs::event::Sender& log, const std::string& line) {
    (void)log.send(defs::event::MyEvent::log(defs::event::LogField::now(line)));
}

}  // namespace

// The key is made once per page, so samples stay the same from frame to frame.
StepRules::StepRules() : m_sample_key(sample_key()) {}

StepResult StepRules::content(AppEventHandler* /*handler*/, AppConfig& context) {
    DataMask* input = context.get_if<DataMask>();
    if (input == nullptr) return WizardStatusCode::failed("invalid config");
    label("勾选要脱敏的列并选择类型，已按内容和表头勾选识别出的列；规则按工作表名和列用于所有文件，下面预览的是第一个文件",
          grey);
    header_rows_list(*input);
    MaskPreview* preview = current_preview(m_preview, *input);
    if (preview == nullptr) {
        // While the read is still running, the page names the first file as the one being read.
        if (m_preview.reading()) show_reading(input->sources.front());
        return WizardStatusCode::stay();
    }
    label(fmt::format("预览: {}", to_utf8(preview->file.filename())));
    if (preview->failed()) {
        show_preview_notice(preview_failure_line(defs::error::Report(*preview->failure)), true);
        return WizardStatusCode::stay();
    }
    if (preview->sheets.empty()) return WizardStatusCode::stay();
    // A newly read preview can have fewer sheets than the last one. The clamp keeps the index
    // valid, and it is safe because the vector was checked to be non-empty.
    m_sheet = std::min(m_sheet, preview->sheets.size() - 1);
    sheet_list(*preview, m_sheet);
    SheetPreview& sheet = preview->sheets[m_sheet];
    column_rules(sheet);
    // Rebuilt on every frame from all sheets, not only the one shown, so changes on other sheets
    // are kept.
    input->rules = rules_of(*preview);
    if (input->rules.empty()) label("还没有勾选任何列，请至少勾选一列", red);
    separator();
    sample_table(sheet, preview->header_rows, m_sample_key);
    return WizardStatusCode::stay();
}

bool StepRules::can_next(const AppConfig& context) const {
    const DataMask* input = context.get_if<DataMask>();
    const MaskPreview* preview = m_preview.latest();
    // Going on needs at least one rule and a latest preview that did not fail.
    return input != nullptr && !input->rules.empty() && preview != nullptr && !preview->failed();
}

StepResult StepOutputFolder::content(AppEventHandler* /*handler*/, AppConfig& context) {
    DataMask* input = context.get_if<DataMask>();
    if (input == nullptr) return WizardStatusCode::failed("invalid config");
    // Filled in only while empty, so a folder the user typed or browsed to is never replaced.
    if (input->output_folder.empty() && !input->sources.empty()) {
        input->output_folder = input->sources.front().parent_path();
    }
    label("输出文件夹:");
    ImGui::SameLine(px(110.0f));
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - px(80.0f), px(200.0f)));
    std::string folder = to_utf8(input->output_folder);
    // InputText returns true only when the text was edited on this frame.
    if (ImGui::InputText("##output_folder", &folder)) input->output_folder = from_utf8(folder);
    ui_kit::probe::note("output_folder");
    ImGui::SameLine();
    if (ImGui::Button("浏览...")) {
        std::error_code error;
        std::optional<fs::path> start;
        // The dialog starts in the current folder only when that folder exists.
        if (fs::is_directory(input->output_folder, error)) start = input->output_folder;
        auto chosen = m_dialogs.pick_folder({"选择输出文件夹", start, "mask_output_folder"});
        // An error means the dialog could not open. A success holding no path means the user
        // cancelled, and the folder is left as it was.
        if (!chosen) {
            TLOG_WARN(log_target, "folder dialog: {}", chosen.error());
            m_dialog_failure = "无法打开文件夹选择窗口: " + chosen.error() + "。可以直接在上面输入文件夹路径";
        } else {
            m_dialog_failure.clear();
            if (*chosen) input->output_folder = **chosen;
        }
    }
    ui_kit::probe::note("浏览...");
    if (!m_dialog_failure.empty()) label(m_dialog_failure, red);
    std::error_code error;
    // An empty folder gets no message here; can_next still refuses it.
    if (!input->output_folder.empty() && !fs::is_directory(input->output_folder, error)) {
        label("这个文件夹不存在，请先创建它或换一个文件夹", red);
        return WizardStatusCode::stay();
    }
    label(fmt::format("每个文件写出一个副本（文件名加“{}”），原文件不会被改动；将写入：", input->suffix), grey);
    for (const fs::path& path : written_paths(*input)) label(to_utf8(path));
    return WizardStatusCode::stay();
}

bool StepOutputFolder::can_next(const AppConfig& context) const {
    const DataMask* input = context.get_if<DataMask>();
    std::error_code error;
    return input != nullptr && !input->output_folder.empty() && fs::is_directory(input->output_folder, error);
}

MaskPreview* current_preview(PreviewRead& read, DataMask& input) {
    // With no sources there is nothing to preview, and rules from earlier files are dropped.
    if (input.sources.empty()) {
        input.rules.clear();
        return nullptr;
    }
    const fs::path file = input.sources.front();
    const std::uint32_t header_rows = input.header_rows;
    // The reader captures copies of the file and header rows, so it does not touch `input` while
    // it runs on the reader's thread.
    const auto answer = read.get({file, header_rows}, [file, header_rows] { return read_preview(file, header_rows); });
    if (answer.value == nullptr) {
        // No rules of another file or other header rows while this reading goes on.
        input.rules.clear();
        return nullptr;
    }
    // Only a newly finished read resets the rules to its suggestions. Later frames keep the user's
    // edits, which content writes back itself.
    if (answer.fresh) input.rules = rules_of(*answer.value);
    return answer.value;
}

AppSteps build_steps(path_picker::dialogs::FileDialogs& dialogs) {
    AppSteps steps;
    // The page order is: input files, rules, then output folder.
    steps.push_back(std::make_unique<StepInputFiles>(dialogs));
    steps.push_back(std::make_unique<StepRules>());
    steps.push_back(std::make_unique<StepOutputFolder>(dialogs));
    return steps;
}

std::optional<ProcessOrder> process(const AppConfig& context) {
    const DataMask* input = context.get_if<DataMask>();
    if (input == nullptr) return std::nullopt;
    // "打开文件" opens the report; "打开所在文件夹" the folder of the copies.
    ProcessOrder order{input->sources.size(), {},
                       fmt::format("处理完成，输出文件夹: {}", to_utf8(input->output_folder)),
                       input->output_folder / from_utf8(handle::report_file_name)};
    order.job_with_log = [input](defs::event::Sender log) -> defs::conversion::ConversionRunner::Job {
        // The input is copied when the job is made, so later edits on the pages do not reach a run
        // that is already going.
        return [input = *input, log = std::move(log)](defs::conversion::ProgressSink& sink) -> defs::error::Result<void> {
            // Progress is reported per file through file_progress, and the sink's stop flag lets
            // the engine stop when cancelled.
            auto outcome = handle::run(input, logic::common::Progress(
                                                  [&](std::size_t done, std::size_t total) {
                                                      sink.report(file_progress(input.sources, done, total));
                                                  },
                                                  sink.stop_flag()));
            // An engine failure becomes the job's error, and nothing is posted.
            if (!outcome) return std::unexpected(outcome.error());
            // Each warning goes both to the log file and to the processing log.
            for (const std::string& warning : outcome->warnings) {
                TLOG_WARN(log_target, "{}", warning);
                post(log, "⚠ " + warning);
            }
            for (const fs::path& output : outcome->outputs) post(log, "已写入: " + to_utf8(output));
            post(log, "脱敏报告: " + to_utf8(outcome->report));
            return {};
        };
    };
    return order;
}

}  // namespace talvorlib::ui::trans::data_mask
