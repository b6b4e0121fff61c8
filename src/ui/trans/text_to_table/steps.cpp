/*
 * Builds the text-to-table wizard pages: a file step whose filter adds .xls and .et, a settings
 * page, and the output step. The settings page has encoding, delimiter and header-row drop-downs,
 * the one-sheet option, and a preview table. The drop-downs show what the cached preview detected,
 * then current_preview is asked again, so a setting changed on this frame is read and shown on the
 * same frame. can_next refuses while the preview for the current settings failed, or while
 * one-sheet mode has no source column title. process builds a job that runs the engine on a copy
 * of the config and sends its warnings to both the log and the event sender.
 */
#include "ui/trans/text_to_table/steps.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <core_utils/log.hpp>
#include <ui_kit/fonts.hpp>
#include <ui_kit/probe.hpp>
#include <ui_kit/scale.hpp>
#include <xlsx/cell_ref.hpp>

#include "logic/text_to_table/handle.hpp"
#include "ui/trans/table.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::ui::trans::text_to_table {

namespace {

namespace fs = std::filesystem;
using utils::xlsx::path::to_utf8;
using ui_kit::scale::px;
using wizard_step::core::defs::WizardStatusCode;
using xlsx::TextDelimiter;
using xlsx::TextEncoding;
using xlsx::TextFieldKind;

// The log target under which the engine's warnings are written.
constexpr const char* log_target = "talvorlib::ui::trans::text_to_table";
// The colour of hint and notice lines on the settings page.
constexpr ImU32 grey = IM_COL32(140, 140, 140, 255);
// ImGui's tables stop at 64 columns; one is the row numbers.
constexpr std::size_t shown_columns_limit = 63;
// A longer cell shows its start: a 32,767-character field would make its
// column as wide as the text.
constexpr std::size_t shown_cell_bytes = 120;

// A drop-down entry: the value stored in the options and its label.
template <class T>
struct Choice {
    T value;
    std::string_view label;
};

// The array order is the order the entries appear in the drop-down.
constexpr std::array<Choice<TextEncoding>, 4> encodings{{{TextEncoding::Utf8, "UTF-8"},
                                                         {TextEncoding::Gb18030, "GBK / GB18030"},
                                                         {TextEncoding::Utf16Le, "UTF-16 LE"},
                                                         {TextEncoding::Utf16Be, "UTF-16 BE"}}};
constexpr std::array<Choice<TextDelimiter>, 5> delimiters{{{TextDelimiter::Comma, "逗号 ,"},
                                                           {TextDelimiter::Tab, "制表符"},
                                                           {TextDelimiter::Semicolon, "分号 ;"},
                                                           {TextDelimiter::Pipe, "竖线 |"},
                                                           {TextDelimiter::Spaces, "空格"}}};
// The header-row drop-down offers only counts 0 to 5.
constexpr std::array<Choice<std::size_t>, 6> header_counts{
    {{0, "0"}, {1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5"}}};

// A linear search that returns "?" for a value missing from the list. encoding_label and
// delimiter_label use it for detected values too.
template <class T, std::size_t N>
std::string_view label_of(const std::array<Choice<T>, N>& choices, T value) {
    for (const Choice<T>& choice : choices) {
        if (choice.value == value) return choice.label;
    }
    return "?";
}


// Every label is drawn at 14 points and also reported to the probe under its own text.
void label(std::string_view text, ImU32 colour = 0) {
    ui_kit::fonts::text(14.0f, text, colour);
    ui_kit::probe::note(text);
}

// A drop-down of "自动" and the choices; `id` names it and its entries
// ("<id> <label>") for the probe.
template <class T, std::size_t N>
void setting_list(std::string_view title, const char* id, const std::array<Choice<T>, N>& choices,
                  std::optional<T>& chosen, std::string_view detected) {
    label(title);
    // The title sits left and the combo starts at a fixed scaled offset, so the three drop-downs
    // line up.
    ImGui::SameLine(px(110.0f));
    ImGui::SetNextItemWidth(px(220.0f));
    // With nothing chosen, the closed combo shows the automatic label with what was detected. For
    // example, an unset encoding detected as UTF-8 reads "自动 (识别为 UTF-8)".
    const std::string shown = chosen ? std::string(label_of(choices, *chosen)) : automatic_label(detected);
    // The "##" prefix keeps `id` as the widget's ImGui ID without drawing it as text.
    const bool open = ImGui::BeginCombo((std::string("##") + id).c_str(), shown.c_str());
    // The id and the shown text are reported even while the combo is closed, so tests can find it
    // before opening it.
    ui_kit::probe::note(id);
    ui_kit::probe::note(shown);
    // A closed combo returns here, because EndCombo may only follow a BeginCombo that returned
    // true.
    if (!open) return;
    // Picking the automatic entry empties the optional, which leaves detection to the reader for
    // each file. That entry is highlighted while nothing is chosen.
    if (ImGui::Selectable(automatic_label(detected).c_str(), !chosen)) chosen.reset();
    ui_kit::probe::note(fmt::format("{} 自动", id));
    for (const Choice<T>& choice : choices) {
        const std::string text(choice.label);
        // Comparing an empty optional with a value gives false, so no entry is highlighted while
        // the setting is automatic.
        if (ImGui::Selectable(text.c_str(), chosen == choice.value)) chosen = choice.value;
        ui_kit::probe::note(fmt::format("{} {}", id, choice.label));
    }
    ImGui::EndCombo();
}

void reading_settings(TextToTable& input, const TextPreview* preview) {
    // Detected values are shown only from a preview that read successfully. Otherwise an empty
    // detected text makes the label plain "自动".
    const bool detected = preview != nullptr && !preview->failed();
    const xlsx::TextTableSettings settings = detected ? preview->settings : xlsx::TextTableSettings{};
    setting_list("文件编码:", "encoding", encodings, input.options.encoding,
                 detected ? encoding_label(settings.encoding) : "");
    setting_list("分隔符:", "delimiter", delimiters, input.options.delimiter,
                 detected ? delimiter_label(settings.delimiter) : "");
    const std::string header_rows = detected ? std::to_string(settings.header_rows) : "";
    setting_list("表头行数:", "header_rows", header_counts, input.options.header_rows, header_rows);
}

void sheet_settings(TextToTable& input, const TextPreview* preview) {
    // The light theme's box is as pale as the page: a border shows it.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::Checkbox("合并到一个工作表", &input.one_sheet);
    ImGui::PopStyleVar();
    ui_kit::probe::note("合并到一个工作表");
    // Unchecked, the page shows only the per-file hint; the source-column field and its warnings
    // exist only in one-sheet mode.
    if (!input.one_sheet) {
        ImGui::SameLine();
        label("(不勾选时，每个文件写入一个以文件名命名的工作表)", grey);
        return;
    }
    label("所有文件依次写入 Sheet1，表头取第一个文件的，第一列写明每行来自哪个文件", grey);
    label("来源列标题:");
    ImGui::SameLine(px(110.0f));
    ImGui::SetNextItemWidth(px(220.0f));
    ImGui::InputText("##source_column", &input.source_column);
    ui_kit::probe::note("source_column");
    // An empty title gets a red warning, and can_next also refuses to move on.
    if (input.source_column.empty()) label("请填写来源列的标题", IM_COL32(220, 50, 50, 255));
    // The title goes into the first file's header rows: without one it has nowhere to go.
    if (preview != nullptr && !preview->failed() && preview->settings.header_rows == 0) {
        label("第一个文件没有表头行，来源列不写标题；需要标题时请把表头行数设为 1", grey);
    }
}

// The kind names used in the probe's cell notes.
std::string_view kind_name(TextFieldKind kind) {
    switch (kind) {
        case TextFieldKind::Empty: return "empty";
        case TextFieldKind::Text: return "text";
        case TextFieldKind::Number: return "number";
        case TextFieldKind::Percent: return "percent";
        case TextFieldKind::Date: return "date";
        case TextFieldKind::DateTime: return "datetime";
    }
    return "?";
}

// The start of a long text, never cut inside a character.
std::string_view cell_start(std::string_view text) {
    // Text within shown_cell_bytes is returned whole.
    if (text.size() <= shown_cell_bytes) return text;
    std::size_t end = shown_cell_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string cell_text(const PreviewCell& cell) {
    const std::string_view start = cell_start(cell.shown);
    // The ellipsis is added only when the text was actually shortened.
    return start.size() < cell.shown.size() ? std::string(start) + "…" : std::string(start);
}

// Each column as wide as the widest of its first rows, within bounds: the
// table's own fitting does not measure cells of a column that starts out
// with no width.
std::vector<float> column_widths(const TextPreview& preview, std::size_t columns) {
    // Only the first 50 rows are measured. Each width starts at the width of "MM", grows to the
    // widest cell text, is capped at 360 scaled points, and gets both sides' cell padding added at
    // the end.
    constexpr std::size_t measured_rows = 50;
    const float padding = ImGui::GetStyle().CellPadding.x * 2.0f;
    std::vector<float> widths(columns, ImGui::CalcTextSize("MM").x);
    for (std::size_t row = 0; row < std::min(preview.rows.size(), measured_rows); ++row) {
        const auto& cells = preview.rows[row];
        for (std::size_t column = 0; column < std::min(cells.size(), columns); ++column) {
            const float width = ImGui::CalcTextSize(cell_text(cells[column]).c_str()).x;
            widths[column] = std::clamp(width, widths[column], px(360.0f));
        }
    }
    for (float& width : widths) width += padding;
    return widths;
}

void preview_cell(const PreviewCell& cell, std::size_t row, std::size_t column, ImU32 typed_colour) {
    // Empty cells draw nothing and are not reported to the probe.
    if (cell.kind == TextFieldKind::Empty) return;
    const std::string shown = cell_text(cell);
    // Text cells use the default colour. Numbers, percents, dates and date-times use typed_colour.
    if (cell.kind == TextFieldKind::Text) {
        ImGui::TextUnformatted(shown.c_str());
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, typed_colour);
        ImGui::TextUnformatted(shown.c_str());
        ImGui::PopStyleColor();
    }
    // The address is built only while a probe is installed, from the zero-based row and column
    // plus one. The note carries the full shown text, not the shortened one.
    if (ui_kit::probe::installed() != nullptr) {
        const std::string address = xlsx::cell_ref_text(static_cast<std::uint32_t>(column + 1),
                                                        static_cast<std::uint32_t>(row + 1));
        ui_kit::probe::note(fmt::format("cell {} {} {}", address, kind_name(cell.kind), cell.shown));
    }
}

void preview_table(const TextPreview& preview) {
    // At most 63 data columns are drawn, plus the row-number column.
    const std::size_t columns = std::min(preview.columns, shown_columns_limit);
    // Zero columns means no row has any field.
    if (columns == 0) {
        label("这个文件是空的，输出中它的工作表也是空的", grey);
        return;
    }
    const ImU32 typed_colour = table::marked_cell_colour();
    // A table of its own per reading, so that the widths are taken afresh.
    const std::string id = fmt::format("##text_preview {} {} {} {}", to_utf8(preview.file),
                                       static_cast<int>(preview.settings.encoding),
                                       static_cast<int>(preview.settings.delimiter), preview.settings.header_rows);
    // When the table is skipped, this returns without calling EndTable.
    if (!table::begin_preview_table(id.c_str(), static_cast<int>(columns) + 1, 28.0f)) return;
    // The row-number column is as wide as the largest number, which is the last row's.
    const std::string last_row = std::to_string(preview.rows.size());
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed,
                            ImGui::CalcTextSize(last_row.c_str()).x + ImGui::GetStyle().CellPadding.x * 2.0f);
    const std::vector<float> widths = column_widths(preview, columns);
    for (std::size_t column = 0; column < columns; ++column) {
        ImGui::TableSetupColumn(xlsx::column_letters(static_cast<std::uint32_t>(column + 1)).c_str(),
                                ImGuiTableColumnFlags_WidthFixed, widths[column]);
    }
    table::headers_row("text_preview");
    ImGuiListClipper clipper;
    // The clipper submits only the visible rows, so up to preview_rows rows cost no more than one
    // screenful.
    clipper.Begin(static_cast<int>(preview.rows.size()));
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const auto& cells = preview.rows[static_cast<std::size_t>(row)];
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::TextDisabled("%d", row + 1);
            // A short row leaves its later cells blank. Fields beyond the 63rd column are not
            // drawn.
            for (std::size_t column = 0; column < std::min(cells.size(), columns); ++column) {
                ImGui::TableSetColumnIndex(static_cast<int>(column) + 1);
                preview_cell(cells[column], static_cast<std::size_t>(row), column, typed_colour);
            }
        }
    }
    ImGui::EndTable();
}

void show_preview(const TextPreview& preview) {
    label(fmt::format("预览: {}", to_utf8(preview.file.filename())));
    // A failed reading shows only the notice, with no table.
    if (preview.failed()) {
        show_preview_notice(preview_failure_line(preview), true);
        return;
    }
    label("蓝色为数字、日期和百分比，其余按文本写入：身份证号、卡号和以 0 开头的编号原样保留", grey);
    preview_table(preview);
    if (preview.cut) {
        // The count is the number of rows actually held, which is fewer than preview_rows when a
        // prefix read dropped its last row.
        show_preview_notice(fmt::format("只显示文件开头的 {} 行", preview.rows.size()), false);
    }
    if (preview.columns > shown_columns_limit) {
        show_preview_notice(fmt::format("只显示前 {} 列，输出中共 {} 列", shown_columns_limit, preview.columns), false);
    }
}

void separator() {
    ImGui::Dummy(ImVec2(0.0f, px(2.0f)));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, px(2.0f)));
}

defs::conversion::ConversionRunner::Job conversion_job(TextToTable input, defs::event::Sender log) {
    // The job owns the config and the sender it was built with, so edits on the page after the
    // start do not reach the run.
    return [input = std::move(input), log = std::move(log)](defs::conversion::ProgressSink& sink) -> defs::error::Result<void> {
        auto outcome = logic::text_to_table::handle::run(
            input, logic::common::Progress(
                       [&](std::size_t done, std::size_t total) {
                           sink.report(file_progress(input.sources, done, total));
                       },
                       sink.stop_flag()));
        if (!outcome) return std::unexpected(outcome.error());
        // Each warning is written to the log and also posted through the sender.
        for (const std::string& warning : outcome->warnings) TLOG_WARN(log_target, "{}", warning);
        post_warnings(log, outcome->warnings);
        return {};
    };
}

}  // namespace

path_picker::dialogs::OpenFilesRequest text_files_request() {
    path_picker::dialogs::OpenFilesRequest request = input_files_request();
    // A key of its own keeps this request apart from the other modes' file requests.
    request.key = "text_files";
    // Every mode's own "Text files" filter lacks .xls and .et; this one takes its place.
    std::erase_if(request.filters, [](const auto& filter) { return filter.name == "Text files"; });
    request.filters.insert(request.filters.begin(), {"Text files", {"csv", "txt", "tsv", "xls", "et"}});
    return request;
}

std::string_view encoding_label(TextEncoding encoding) { return label_of(encodings, encoding); }

std::string_view delimiter_label(TextDelimiter delimiter) { return label_of(delimiters, delimiter); }

std::string automatic_label(std::string_view detected) {
    // An empty detected text gives plain "自动". Anything else is shown in brackets after it.
    return detected.empty() ? "自动" : fmt::format("自动 (识别为 {})", detected);
}

std::string preview_failure_line(const TextPreview& preview) {
    return fmt::format("按当前设置无法读取: {}。请换一种编码或分隔符再看", preview.failure);
}

StepResult StepSettings::content(AppEventHandler* /*handler*/, AppConfig& context) {
    TextToTable* input = context.get_if<TextToTable>();
    if (input == nullptr) return WizardStatusCode::failed("invalid config");
    // The settings are drawn with what the last preview detected; a change
    // made in this frame is read into the preview below, in the same frame.
    const TextPreview* shown = current_preview(m_preview, *input);
    label("这些设置用于所有文件；选“自动”时每个文件各自识别，下面预览的是第一个文件", grey);
    reading_settings(*input, shown);
    sheet_settings(*input, shown);
    separator();
    if (const TextPreview* preview = current_preview(m_preview, *input)) show_preview(*preview);
    return WizardStatusCode::stay();
}

bool StepSettings::can_next(const AppConfig& context) const {
    const TextToTable* input = context.get_if<TextToTable>();
    if (input == nullptr || input->sources.empty()) return false;
    if (input->one_sheet && input->source_column.empty()) return false;
    // Only a failure of the preview for the current first file and options blocks the step. A
    // missing or stale preview does not.
    return !(m_preview && m_preview->shows(input->sources.front(), input->options) && m_preview->failed());
}

AppSteps build_steps(path_picker::dialogs::FileDialogs& dialogs) {
    AppSteps steps;
    InputFilesOptions files;
    // The file step uses the request that also offers .xls and .et.
    files.request = text_files_request();
    steps.push_back(std::make_unique<StepInputFiles>(dialogs, std::move(files)));
    steps.push_back(std::make_unique<StepSettings>());
    steps.push_back(std::make_unique<StepOutputFile>(dialogs, "步骤 3: 选择输出文件路径"));
    return steps;
}

std::optional<ProcessOrder> process(const AppConfig& context) {
    const TextToTable* input = context.get_if<TextToTable>();
    if (input == nullptr) return std::nullopt;
    // No plain job is set: the run is given through job_with_log, which receives the log sender.
    ProcessOrder order{input->sources.size(), {}, completion_line(input->output), input->output};
    // The lambda captures the config pointer. conversion_job copies the config only when it is
    // called with the sender.
    order.job_with_log = [input](defs::event::Sender log) { return conversion_job(*input, std::move(log)); };
    return order;
}

}  // namespace talvorlib::ui::trans::text_to_table
