/*
 * Draws the stacking options step of the multi-book mode and builds the process jobs for both
 * stacking modes. Each frame, content edits the book's options in place through the widgets below
 * and copies them into the session-wide remembered_options. It then asks the BackgroundRead for a
 * preview, keyed by the files and the options the preview depends on. The step shows a reading
 * line, a failure line, or the first file's head and, when columns are aligned, the file-by-column
 * matrix. can_next holds the step while named sheets are chosen but no name is given. book_process
 * and sheets_process wrap the configured files into a ProcessOrder whose job runs the stacking and
 * reports progress per file.
 */
#include "ui/trans/stacking/book_options.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>
#include <fmt/ranges.h>
#include <ui_kit/probe.hpp>
#include <ui_kit/scale.hpp>

#include "logic/multi_to_single_sheet/handle.hpp"
#include "ui/trans/stacking/steps.hpp"
#include "ui/trans/table.hpp"

namespace talvorlib::ui::trans::stacking {

namespace {

using logic::config::MultiToSingleBook;
using logic::config::MultiToSingleSheet;
using logic::multi_to_single_book::handle::max_header_rows;
using logic::multi_to_single_book::handle::Overflow;
using logic::stacking::SheetChoice;
using ui_kit::scale::px;
using wizard_step::core::defs::WizardStatusCode;

constexpr const char* default_source_title = "来源文件";
constexpr const char* default_sheet_title = "工作表";
// Header rows get a pale yellow row background. ✓ is drawn green and ✗ red.
constexpr ImU32 header_shade = IM_COL32(255, 236, 179, 255);
constexpr ImU32 has_colour = IM_COL32(30, 150, 70, 255);
constexpr ImU32 lacks_colour = IM_COL32(200, 50, 50, 255);

// Draws the check box, records its label through ui_kit::probe::note, and returns whether the
// click changed value.
bool checkbox(const char* label, bool& value) {
    const bool changed = ImGui::Checkbox(label, &value);
    ui_kit::probe::note(label);
    return changed;
}

// A check box with a title field beside it: the column exists while checked.
void named_column(const char* label, const char* field_id, const char* default_title,
                  std::optional<std::string>& title) {
    // Whether the optional holds a value is itself the checked state: checking sets the default
    // title, and unchecking drops the title and with it the column.
    bool on = title.has_value();
    if (checkbox(label, on)) title = on ? std::optional<std::string>(default_title) : std::nullopt;
    if (!title) return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(px(160.0f));
    ImGui::InputText(field_id, &*title);
    ui_kit::probe::note(field_id);
    // An emptied title would make a column nobody can name.
    if (title->empty() && !ImGui::IsItemActive()) *title = default_title;
}

void sheet_choice(SheetChoice& sheets) {
    ImGui::TextUnformatted("取哪些工作表:");
    // The choice goes through an int because RadioButton takes one. It is written back to
    // sheets.kind after all three buttons.
    int kind = static_cast<int>(sheets.kind);
    ImGui::SameLine();
    ImGui::RadioButton("全部", &kind, static_cast<int>(SheetChoice::Kind::All));
    ui_kit::probe::note("全部");
    ImGui::SameLine();
    ImGui::RadioButton("每个文件的第一个", &kind, static_cast<int>(SheetChoice::Kind::First));
    ui_kit::probe::note("每个文件的第一个");
    ImGui::SameLine();
    ImGui::RadioButton("指定名称", &kind, static_cast<int>(SheetChoice::Kind::Named));
    ui_kit::probe::note("指定名称");
    sheets.kind = static_cast<SheetChoice::Kind>(kind);
    // Only the Named choice shows the names field. The other kinds leave their stored names
    // untouched.
    if (sheets.kind != SheetChoice::Kind::Named) return;
    // The field text is rebuilt from the names each frame, joined by commas. What is typed is read
    // back only when the field reports a change.
    std::string names = fmt::format("{}", fmt::join(sheets.names, ","));
    ImGui::SetNextItemWidth(px(320.0f));
    if (ImGui::InputTextWithHint("##sheet_names", "工作表名称，多个用逗号分隔", &names)) {
        sheets.names.clear();
        // A parse that succeeds and gives Named replaces the names. Anything else falls back to
        // the plain comma split below.
        if (auto parsed = SheetChoice::parse(names); parsed && parsed->kind == SheetChoice::Kind::Named) {
            sheets.names = parsed->names;
        } else {
            // Keep what can be read while the user types ("一月," on the way to "一月,二月").
            for (std::string_view rest = names; !rest.empty();) {
                const std::size_t comma = rest.find(',');
                // Empty pieces are dropped: "一月,,二月," gives 一月 and 二月.
                if (auto name = rest.substr(0, comma); !name.empty()) sheets.names.emplace_back(name);
                rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
            }
        }
    }
    ui_kit::probe::note("##sheet_names");
}

// The height of a table of `rows` rows, its header row included.
float table_height(std::size_t rows) {
    // A row is one text line, the cell padding above and below, and one pixel of border. Four
    // scaled pixels are added as spare room.
    const float row = ImGui::GetTextLineHeight() + ImGui::GetStyle().CellPadding.y * 2.0f + 1.0f;
    return row * static_cast<float>(rows) + px(4.0f);
}

void show_options(Options& options) {
    // Unchecked boxes and the number field would vanish on the white page without a frame line.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    // The field edits an int copy. On a change, the value is clamped to 0..max_header_rows before
    // it is stored, so a negative entry becomes 0.
    int header_rows = static_cast<int>(options.header_rows);
    ImGui::SetNextItemWidth(px(80.0f));
    if (ImGui::InputInt("##header_rows", &header_rows, 0)) {
        options.header_rows = static_cast<std::uint32_t>(std::clamp(header_rows, 0, int(max_header_rows)));
    }
    ui_kit::probe::note("##header_rows");
    ImGui::SameLine();
    ImGui::TextUnformatted("表头行数 (0 表示没有表头，表头只保留第一个工作表的)");
    // With no header rows there is nothing to align by, so the option is cleared and its box
    // disabled. The condition is tested again after the box; nothing between the two tests changes
    // header_rows, so BeginDisabled and EndDisabled pair up.
    if (options.header_rows == 0) {
        options.align_columns = false;
        ImGui::BeginDisabled();
    }
    checkbox("按表头对齐列 (列的顺序不同也能放到同名列下)", options.align_columns);
    if (options.header_rows == 0) ImGui::EndDisabled();
    named_column("添加来源文件列", "##source_title", default_source_title, options.source_column);
    named_column("添加工作表名称列", "##sheet_title", default_sheet_title, options.sheet_column);
    checkbox("跳过空行", options.skip_blank_rows);
    // The box shows the opposite of separator, so the value is inverted on the way in and on the
    // way out.
    bool no_separator = !options.separator;
    checkbox("工作表之间不留空行", no_separator);
    options.separator = !no_separator;
    bool new_sheet = options.overflow == Overflow::NewSheet;
    checkbox("超过 1048576 行时续写到新工作表", new_sheet);
    // Unchecked stores Fail whatever other value overflow held before.
    options.overflow = new_sheet ? Overflow::NewSheet : Overflow::Fail;
    sheet_choice(options.sheets);
    ImGui::PopStyleVar();
}

void show_head(const std::vector<std::vector<std::string>>& head, std::uint32_t header_rows) {
    ImGui::TextUnformatted("第一个文件的前几行 (表头行标为黄色):");
    // The column count is the widest row's, and shorter rows are padded with empty cells below.
    std::size_t cols = 0;
    for (const auto& row : head) cols = std::max(cols, row.size());
    if (head.empty() || cols == 0) {
        ImGui::TextDisabled("(第一个工作表是空的)");
        return;
    }
    if (!ImGui::BeginTable("##stack_head", static_cast<int>(cols),
                           ImGuiTableFlags_Borders | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_ScrollX,
                           ImVec2(0.0f, table_height(head.size()) + ImGui::GetStyle().ScrollbarSize))) {
        return;
    }
    for (std::size_t r = 0; r < head.size(); ++r) {
        ImGui::TableNextRow();
        if (r < header_rows) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, header_shade);
        for (std::size_t c = 0; c < cols; ++c) {
            ImGui::TableNextColumn();
            const char* text = c < head[r].size() ? head[r][c].c_str() : "";
            // Only the cells of header rows are noted as column names.
            if (r < header_rows) table::note_column("stack_head", text);
            ImGui::TextUnformatted(text);
        }
    }
    ImGui::EndTable();
}

void show_matrix(const logic::multi_to_single_book::preview::StackPreview& preview) {
    ImGui::TextUnformatted("各文件的列 (✓ 有这一列，✗ 没有，该列留空):");
    ui_kit::probe::note("列对照表");
    // One column holds the file names and one goes to each output column, capped at 64, so only
    // the first 63 output columns are shown.
    const int cols = static_cast<int>(std::min<std::size_t>(preview.columns.size() + 1, 64));
    if (!ImGui::BeginTable("##stack_matrix", cols,
                           ImGuiTableFlags_Borders | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_ScrollX |
                               ImGuiTableFlags_ScrollY,
                           ImVec2(0.0f, std::min(px(320.0f), table_height(preview.files.size() + 1) +
                                                             ImGui::GetStyle().ScrollbarSize)))) {
        return;
    }
    // Freezing the first column and the first row keeps the file names and the headers in view
    // while scrolling.
    ImGui::TableSetupScrollFreeze(1, 1);
    ImGui::TableSetupColumn("文件");
    for (int c = 1; c < cols; ++c) ImGui::TableSetupColumn(preview.columns[c - 1].c_str());
    table::headers_row("stack_matrix");
    for (std::size_t f = 0; f < preview.files.size(); ++f) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(preview.files[f].c_str());
        for (int c = 1; c < cols; ++c) {
            ImGui::TableNextColumn();
            const bool has = preview.has[f][c - 1];
            ImGui::PushStyleColor(ImGuiCol_Text, has ? has_colour : lacks_colour);
            ImGui::TextUnformatted(has ? "✓" : "✗");
            ImGui::PopStyleColor();
            // Only missing columns are noted, one entry per file and column.
            if (!has) ui_kit::probe::note(fmt::format("✗ {} {}", preview.files[f], preview.columns[c - 1]));
        }
    }
    ImGui::EndTable();
}

}  // namespace

Options& remembered_options() {
    // A function-local static: one Options for the whole session, created on the first call.
    static Options options;
    return options;
}

StepResult StepBookOptions::content(AppEventHandler* /*handler*/, AppConfig& context) {
    MultiToSingleBook* book = context.get_if<MultiToSingleBook>();
    if (book == nullptr) return WizardStatusCode::stay();
    ImGui::TextWrapped("设置怎样把各文件的数据接到一起；不勾选任何选项时，每个工作表原样依次堆叠。");
    show_options(book->options);
    // The copy is made every frame, so leaving the mode at any point keeps the latest options.
    remembered_options() = book->options;

    ImGui::Separator();
    if (book->input_files.empty()) return WizardStatusCode::stay();
    // The key holds only the fields the preview depends on, so changing a name column or skipping
    // blank rows does not start a new read.
    PreviewKey key{book->input_files, book->options.header_rows, book->options.align_columns, book->options.sheets};
    // The lambda captures copies of the files and options, so the background read does not touch
    // the live configuration.
    const auto preview = m_preview.get(key, [files = book->input_files, options = book->options] {
        return logic::multi_to_single_book::preview::make_preview(files, options);
    });
    // A null value means the read has not finished, and the first file's reading line shows
    // meanwhile.
    if (preview.value == nullptr) {
        show_reading(book->input_files.front());
        return WizardStatusCode::stay();
    }
    if (!*preview.value) {
        show_preview_notice(preview_failure_line(preview.value->error()), true);
        return WizardStatusCode::stay();
    }
    show_head((*preview.value)->head, book->options.header_rows);
    if (book->options.align_columns) show_matrix(**preview.value);
    return WizardStatusCode::stay();
}

bool StepBookOptions::can_next(const AppConfig& context) const {
    const MultiToSingleBook* book = context.get_if<MultiToSingleBook>();
    if (book == nullptr) return false;
    const Options& options = book->options;
    // Next is blocked only for Named with no names. Any other choice may go on.
    return !(options.sheets.kind == SheetChoice::Kind::Named && options.sheets.names.empty());
}

std::optional<ProcessOrder> book_process(const AppConfig& context) {
    const MultiToSingleBook* book = context.get_if<MultiToSingleBook>();
    if (book == nullptr) return std::nullopt;
    ProcessOrder order{book->input_files.size(), {}, completion_line(book->output_file), book->output_file};
    order.job_with_log = [book](defs::event::Sender log) -> defs::conversion::ConversionRunner::Job {
        // The Input is copied from the book when job_with_log is called, so the run uses the files
        // and options as they were at that moment.
        return [input = logic::multi_to_single_book::handle::Input{book->input_files, book->output_file, book->options},
                log = std::move(log)](defs::conversion::ProgressSink& sink) -> defs::error::Result<void> {
            auto outcome = logic::multi_to_single_book::handle::run(
                input, logic::common::Progress(
                           [&](std::size_t done, std::size_t total) {
                               sink.report(file_progress(input.sources, done, total));
                           },
                           sink.stop_flag()));
            // Warnings are posted only when the run succeeded. A failure returns its error alone.
            if (!outcome) return std::unexpected(outcome.error());
            post_warnings(log, outcome->warnings);
            return {};
        };
    };
    return order;
}

std::optional<ProcessOrder> sheets_process(const AppConfig& context) {
    const MultiToSingleSheet* files = context.get_if<MultiToSingleSheet>();
    if (files == nullptr) return std::nullopt;
    ProcessOrder order{files->input_files.size(), {}, completion_line(files->output_file), files->output_file};
    order.job_with_log = [files](defs::event::Sender log) -> defs::conversion::ConversionRunner::Job {
        return [sources = files->input_files, output = files->output_file,
                log = std::move(log)](defs::conversion::ProgressSink& sink) -> defs::error::Result<void> {
            // This mode always passes a default SheetChoice. Each warning is sent to the log as it
            // arises, and the result of the send is discarded.
            return logic::multi_to_single_sheet::handle::run(
                sources, output, SheetChoice{},
                logic::common::Progress(
                    [&](std::size_t done, std::size_t total) { sink.report(file_progress(sources, done, total)); },
                    sink.stop_flag()),
                {}, [&](std::string warning) {
                    (void)log.send(defs::event::MyEvent::log(defs::event::LogField::now(warning_line(warning))));
                });
        };
    };
    return order;
}

}  // namespace talvorlib::ui::trans::stacking
