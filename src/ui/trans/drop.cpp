/*
 * Turns paths dropped on the window into input files for the current wizard mode. drop_on accepts
 * the drop only when a built mode has a take_files handler, the wizard is running on the file
 * step, and the handler is not busy. It then expands the dropped paths against the input-file
 * extensions and hands the files to the mode. expand lists one level of each folder, keeps regular
 * files whose extension matches in any case, sorts them by name, and counts everything else as
 * left out. The take_* functions store the files in their matching config alternative and log the
 * count, and do nothing when the context holds another alternative.
 */
#include "ui/trans/drop.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include <fmt/format.h>

#include <core_utils/log.hpp>

#include "ui/trans/advanced_extract/rules.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::ui::trans::drop {

namespace {

namespace fs = std::filesystem;
using utils::xlsx::path::to_utf8;

constexpr const char* log_target = "talvorlib::ui::trans::drop";

std::string lower(std::string text) {
    // Each byte is passed as unsigned char, because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool of_type(const fs::path& file, std::span<const std::string> extensions) {
    // The extension keeps its dot. For "Book.XLSX" it is ".xlsx", which matches a wanted "xlsx" or
    // "XLSX".
    const std::string extension = lower(to_utf8(file.extension()));
    // Rejects files with no extension, and a bare ".".
    if (extension.size() < 2) return false;
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const std::string& wanted) { return lower(wanted) == extension.substr(1); });
}

}  // namespace

DroppedFiles expand(std::span<const fs::path> dropped, std::span<const std::string> extensions) {
    DroppedFiles out;
    for (const fs::path& path : dropped) {
        std::error_code error;
        // The error_code overloads return false instead of throwing, so a missing or unreadable
        // path falls through and is counted as left out.
        if (fs::is_directory(path, error)) {
            std::vector<fs::path> inside;
            for (const auto& entry : fs::directory_iterator(path, error)) {
                std::error_code kind_error;
                if (entry.is_regular_file(kind_error) && of_type(entry.path(), extensions)) {
                    inside.push_back(entry.path());
                } else {
                    // Subfolders are counted here too; they are never descended into.
                    ++out.left_out;
                }
            }
            // By name as the file manager lists them, not in the order the disk keeps them.
            std::sort(inside.begin(), inside.end(),
                      [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
            // Each folder is sorted on its own, and the dropped paths keep their order relative to
            // each other.
            out.files.insert(out.files.end(), inside.begin(), inside.end());
        } else if (fs::is_regular_file(path, error) && of_type(path, extensions)) {
            out.files.push_back(path);
        } else {
            ++out.left_out;
        }
    }
    return out;
}

// Only explicitly instantiated for the two stacking alternatives below.
template <class Alternative>
void take_stacking_files(logic::config::AppConfig& context, std::vector<fs::path> files, const AppEventHandler* handler) {
    Alternative* config = context.get_if<Alternative>();
    if (config == nullptr) return;
    config->input_files = std::move(files);
    defs::event::ui_log(handler, fmt::format("已选择 {} 个源文件", config->input_files.size()));
}
template void take_stacking_files<logic::config::MultiToSingleBook>(logic::config::AppConfig&, std::vector<fs::path>,
                                                                   const AppEventHandler*);
template void take_stacking_files<logic::config::MultiToSingleSheet>(logic::config::AppConfig&, std::vector<fs::path>,
                                                                    const AppEventHandler*);

void take_form_files(logic::config::AppConfig& context, std::vector<fs::path> files, const AppEventHandler* handler) {
    logic::config::TableToSingleRow* config = context.get_if<logic::config::TableToSingleRow>();
    if (config == nullptr) return;
    // The rule step reads its preview again when it sees other files.
    config->input_files = std::move(files);
    defs::event::ui_log(handler, fmt::format("已选择 {} 个源文件", config->input_files.size()));
}

void take_join_files(logic::config::AppConfig& context, std::vector<fs::path> files, const AppEventHandler* handler) {
    logic::config::AdvancedExtract* config = context.get_if<logic::config::AdvancedExtract>();
    if (config == nullptr) return;
    // The files are handed to the advanced-extract steps, which store and log them themselves.
    advanced_extract::steps::take_input_files(*config, std::move(files), handler);
}

void take_mask_files(logic::config::AppConfig& context, std::vector<fs::path> files, const AppEventHandler* handler) {
    logic::config::DataMask* input = context.get_if<logic::config::DataMask>();
    if (input == nullptr) return;
    input->sources = std::move(files);
    defs::event::ui_log(handler, fmt::format("已选择 {} 个源文件", input->sources.size()));
}

void take_text_files(logic::config::AppConfig& context, std::vector<fs::path> files, const AppEventHandler* handler) {
    logic::config::TextToTable* input = context.get_if<logic::config::TextToTable>();
    if (input == nullptr) return;
    input->sources = std::move(files);
    defs::event::ui_log(handler, fmt::format("已选择 {} 个源文件", input->sources.size()));
}

std::string drop_on(const modes::Mode* mode, AppWizard& wizard, std::span<const fs::path> dropped) {
    const std::string elsewhere = fmt::format("拖入的文件请放到“{}”这一步", file_step_title);
    // With no usable mode, the message asks the user to pick a function first.
    if (mode == nullptr || !mode->built() || mode->take_files == nullptr) {
        return "请先在左侧选择一个功能，再把文件拖到“" + std::string(file_step_title) + "”这一步";
    }
    const auto* handler = wizard.handler();
    // Dropping is refused on every step except the file step, and while the handler is busy.
    if (wizard.state() != wizard_step::core::defs::WizardState::Running || wizard.current_title() != file_step_title ||
        (handler != nullptr && handler->busy())) {
        return elsewhere;
    }
    // Only the first filter's extensions are used to decide which files are taken.
    const std::vector<std::string> extensions = input_files_request().filters.front().extensions;
    DroppedFiles files = expand(dropped, extensions);
    TLOG_INFO(log_target, "{} paths dropped: {} files taken, {} left out", dropped.size(), files.files.size(),
              files.left_out);
    std::string remark;
    // The skip notice is logged and also returned, even when some files were taken.
    if (files.left_out > 0) {
        remark = fmt::format("已略过 {} 个不支持的文件或文件夹（只接受 .xlsx .xls .et .csv .txt .tsv 文件）", files.left_out);
        defs::event::ui_log(handler, remark);
    }
    // When nothing is taken, take_files is not called and the mode's current files stay as they
    // were.
    if (files.files.empty()) return "拖入的内容里没有可处理的文件，请拖入 Excel 或文本文件，或含有它们的文件夹";
    mode->take_files(wizard.context(), std::move(files.files), handler);
    return remark;
}

}  // namespace talvorlib::ui::trans::drop
