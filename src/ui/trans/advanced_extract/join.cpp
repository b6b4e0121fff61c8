/*
 * Checks a join configuration and builds the background job that runs it. check_before_join tests
 * the rules, the chosen files, each sheet's key column and the output path, and returns the first
 * problem as advice that names the wizard step to go back to. join_job copies the configuration,
 * checks it again when the job starts, reports progress per file read, and uses explain_failure to
 * turn an engine error into advice. How far the reading got, counted in sheets_read, decides
 * between blaming the output file and a general message.
 */
#include "ui/trans/advanced_extract/join.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "logic/advanced_extract/handle.hpp"
#include "logic/common/failure.hpp"
#include "ui/trans/advanced_extract/rules.hpp"
#include "ui/trans/step_pages.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::ui::trans::advanced_extract::steps {

namespace {

namespace fs = std::filesystem;
using defs::error::Report;
using utils::xlsx::path::to_utf8;

// The sheets the join reads, in the order it reads them: the files named by
// the rules, each once, in rule order.
std::vector<std::string> joined_slugs(const Config& config) {
    // Duplicates are skipped with a linear search. For example, rules on a, b, a give [a, b].
    std::vector<std::string> slugs;
    for (const auto& rule : config.record_rules) {
        if (std::ranges::find(slugs, rule.src.file_slug) == slugs.end()) slugs.push_back(rule.src.file_slug);
    }
    return slugs;
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code error;
    // equivalent sees two names for one existing file, such as a link; it gives false when either
    // file does not exist yet.
    if (fs::equivalent(a, b, error)) return true;
    // weakly_canonical also works for a path that does not exist yet, so an output path spelled
    // differently from an input file, through ".." or another form, still matches it.
    return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

// The engine's failure in words the user can act on; the engine's own text
// follows for the log and for whoever helps. A failure of a file (unreadable,
// locked, the sheet missing...) already says which file and what to do.
Report explain_failure(const Report& report, const Config& config, std::size_t sheet_count, std::size_t sheets_read) {
    using logic::common::Failure;
    using logic::common::FailureKind;
    const Failure* failure = report.cause<Failure>();
    std::string what;
    // A missing key column gets its own advice, placed before the check below, which would
    // otherwise pass it on unchanged.
    if (failure != nullptr && failure->kind == FailureKind::KeyColumnMissing) {
        what = "每个表单都要选择关联列：请回到“步骤 2: 创建转换规则”，点“清空”后为每个表单先选择关联列，再选择数据列";
    } else if (failure != nullptr && failure->kind != FailureKind::Unexpected) {
        // Any other known kind already explains itself and is returned as it is.
        return report;
    } else if (sheets_read >= sheet_count) {
        what = fmt::format("无法写入输出文件 “{}”：请确认它没有被其他程序（例如 Excel）打开、所在文件夹可以写入，"
                           "或回到“步骤 3: 选择输出文件路径”另选一个文件",
                           to_utf8(config.output_file));
    } else {
        what = "合并没有完成：请检查所选的文件和列，再重新开始处理";
    }
    return logic::common::for_user(report).with_context(std::move(what));
}

}  // namespace

std::optional<std::string> check_before_join(const Config& config) {
    // Checks run in a fixed order and only the first problem is returned, so the user fixes the
    // earliest step first.
    if (config.record_rules.empty()) {
        return "还没有选择要导出的列：请回到“步骤 2: 创建转换规则”，为每个表单选择关联列和数据列";
    }
    for (const std::string& slug : joined_slugs(config)) {
        const auto path = config.input_files.find(slug);
        if (path == config.input_files.end()) {
            return fmt::format("规则里的文件 {} 已不在所选的源文件中：请回到“步骤 2: 创建转换规则”，点“清空”后重新选择列",
                               slug);
        }
        // Each file's sheet settings are looked up through sheet_key(slug), and the sheet must
        // have a key column.
        const auto param = config.sheet_params.find(sheet_key(slug));
        if (param == config.sheet_params.end() || param->second.primary_key.empty()) {
            return fmt::format("文件 {}的表单 “{}” 没有选择关联列：请回到“步骤 2: 创建转换规则”，"
                               "点“清空”后为每个表单先选择关联列，再选择数据列",
                               file_naming(slug, path->second), sheet_name);
        }
        std::error_code error;
        if (!fs::is_regular_file(path->second, error)) {
            return fmt::format("找不到文件 {}：{}。请回到“步骤 1: 选择待处理的文件”重新选择", file_naming(slug, path->second),
                               to_utf8(path->second));
        }
    }
    if (config.output_file.empty()) return "还没有输出文件：请回到“步骤 3: 选择输出文件路径”选择输出文件";
    // Every chosen input file is compared, not only those the rules use, so none of them can be
    // overwritten.
    for (const auto& [slug, path] : config.input_files) {
        if (same_file(config.output_file, path)) {
            return fmt::format("输出文件就是源文件 {}：请回到“步骤 3: 选择输出文件路径”另选一个文件",
                               file_naming(slug, path));
        }
    }
    return std::nullopt;
}

defs::conversion::ConversionRunner::Job join_job(const Config& config) {
    // The lambda owns a copy of the configuration, so edits made in the wizard during the run do
    // not reach the job.
    return [copy = config](defs::conversion::ProgressSink& sink) mutable -> defs::error::Result<void> {
        // Checked again inside the job because files may have moved or vanished since the wizard
        // checked; the advice becomes an Explained failure.
        if (auto problem = check_before_join(copy)) {
            return std::unexpected(
                Report(logic::common::Failure{logic::common::FailureKind::Explained, {}, {}, std::move(*problem)}));
        }
        const std::vector<std::string> slugs = joined_slugs(copy);
        std::vector<fs::path> files;
        for (const std::string& slug : slugs) files.push_back(copy.input_files.at(slug));
        // Progress starts at zero of the files to read before the engine opens the first one.
        sink.report(file_progress(files, 0, files.size()));
        std::size_t sheets_read = 0;
        auto joined = logic::advanced_extract::handle::run(
            copy, logic::common::Progress(
                      [&](std::size_t done, std::size_t total) {
                          // Updated on every progress call, so after a failure it holds how many
                          // sheets were done.
                          sheets_read = done;
                          sink.report(file_progress(files, done, total));
                      },
                      sink.stop_flag()));
        // A stop the user asked for is returned as it is, with no advice added.
        if (!joined && logic::common::is_stopped(joined.error())) return std::unexpected(joined.error());
        if (!joined) return std::unexpected(explain_failure(joined.error(), copy, slugs.size(), sheets_read));
        return {};
    };
}

}  // namespace talvorlib::ui::trans::advanced_extract::steps
