/*
 * Turns the workbook layer's typed errors and the engine's sheet errors into Failure values, and
 * reports into something a user can read. Each Failure pairs a kind and a file with a technical
 * detail; display() builds the Chinese line from the kind, the file's bare name, the sheet and the
 * extension, and source_text() offers the detail as the report's technical tail. within() and
 * for_user() make sure any report leaving the engine carries a Failure cause, and failure_text()
 * splits a report into that line and the chain behind it.
 */
#include "logic/common/failure.hpp"

#include <fmt/format.h>

#include "logic/common/progress.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::logic::common {

namespace {

using defs::error::Errorx;
using defs::error::Report;
using utils::xlsx::path::to_utf8;

// An empty context leaves the text as it is, so callers that pass no context add no stray ": " to
// the chain.
std::string joined(std::string_view context, const std::string& text) {
    if (context.empty()) return text;
    return fmt::format("{}: {}", context, text);
}

// Only SheetMissing and SameSheetName use `sheet`, and only OutputLegacyName uses `extension`;
// every other kind formats the name alone.
std::string line_for(FailureKind kind, const std::string& name, const std::string& sheet,
                     const std::string& extension) {
    switch (kind) {
        case FailureKind::NotWorkbook:
            return fmt::format("文件“{}”不是有效的 Excel 文件，可能已损坏或不是 .xlsx 格式：请用 Excel 或 WPS 打开它，"
                               "另存为 .xlsx 后再试",
                               name);
        case FailureKind::Encrypted:
            return fmt::format("文件“{}”设有打开密码：请先在表格软件中取消密码并保存，再试", name);
        case FailureKind::Missing:
            return fmt::format("找不到文件“{}”：它可能已被移动、改名或删除，请重新选择文件", name);
        case FailureKind::Locked:
            return fmt::format("文件“{}”正被其他程序占用：请在 Excel 或 WPS 中关闭它后再试", name);
        case FailureKind::AccessDenied:
            return fmt::format("没有权限读取文件“{}”：请把它复制到桌面等可以打开的文件夹，再重新选择", name);
        case FailureKind::TooLarge:
            return fmt::format("文件“{}”太大，无法读入：请把它拆成几个较小的文件后再试", name);
        case FailureKind::WebPage:
            return fmt::format("文件“{}”其实是网页（HTML），不是表格文件：请用表格软件打开它，另存为 .xlsx 后再试", name);
        case FailureKind::TextFile:
            return fmt::format("文件“{}”其实是文本（如 CSV），不是表格文件：请把它的扩展名改为 .csv，"
                               "或用表格软件打开它、另存为 .xlsx 后再试",
                               name);
        case FailureKind::InvalidText:
            return fmt::format("文本文件“{}”无法读成表格：请确认它是 CSV 或制表符分隔的文本、编码选对了，"
                               "或用表格软件打开它、另存为 .xlsx 后再试",
                               name);
        case FailureKind::SheetMissing:
            return fmt::format("文件“{}”中找不到工作表 {}：请确认每个文件都有这个工作表，或重新选择文件", name, sheet);
        case FailureKind::KeyColumnMissing:
            return fmt::format("文件“{}”的表单没有选择关联列：每个表单都要选择关联列，请为它选择后再试", name);
        case FailureKind::SameSheetName:
            return fmt::format("文件“{}”的工作表“{}”与前面的工作表同名：可能同一个文件选了两次，或有两个同名的文件，"
                               "请去掉重复的文件后再试",
                               name, sheet);
        case FailureKind::OutputFolderMissing:
            return fmt::format("输出文件“{}”所在的文件夹不存在：请另选输出文件的位置", name);
        case FailureKind::OutputNotWritable:
            return fmt::format("无法在输出文件“{}”所在的文件夹中写入：请另选一个可以写入的文件夹（例如桌面）", name);
        case FailureKind::OutputLocked:
            return fmt::format("输出文件“{}”正被其他程序占用或是只读的：请在 Excel 或 WPS 中关闭它，或另选一个输出文件",
                               name);
        case FailureKind::NoSpace:
            return fmt::format("磁盘空间不足，输出文件“{}”没有写成：请清理磁盘，或把输出文件存到别的磁盘", name);
        case FailureKind::OutputAmongInputs:
            return fmt::format("输出文件“{}”就是一个源文件：请另选一个输出文件，源文件不会被改写", name);
        case FailureKind::OutputLegacyName:
            return fmt::format("输出文件“{}”的扩展名是 {}：输出文件总是 .xlsx 格式，请把扩展名改为 .xlsx", name,
                               extension);
        case FailureKind::RowLimit:
            return fmt::format("合并的行数超过了一个工作表最多的 1048576 行（读到文件“{}”时）：请分几次处理，"
                               "或让每个文件各占一个工作表",
                               name);
        // Explained normally never gets here, since display() returns its detail first; both kinds
        // share the generic line below.
        case FailureKind::Explained:
        case FailureKind::Unexpected: break;
    }
    // An empty name means no file was concerned, so the line says nothing about a file rather than
    // quoting an empty name.
    if (name.empty()) return "处理没有完成，出现了意外的问题：请把这条信息连同技术信息发给技术支持";
    return fmt::format("处理文件“{}”时出现了意外的问题：请把这条信息连同技术信息发给技术支持", name);
}

// NoSpace maps to Unexpected here because only writing_kind gives it its own line; Other has no
// user-facing meaning either way.
FailureKind reading_kind(xlsx::ErrorKind kind) {
    switch (kind) {
        case xlsx::ErrorKind::NotWorkbook: return FailureKind::NotWorkbook;
        case xlsx::ErrorKind::Encrypted: return FailureKind::Encrypted;
        case xlsx::ErrorKind::Missing: return FailureKind::Missing;
        case xlsx::ErrorKind::Locked: return FailureKind::Locked;
        case xlsx::ErrorKind::AccessDenied: return FailureKind::AccessDenied;
        case xlsx::ErrorKind::WebPage: return FailureKind::WebPage;
        case xlsx::ErrorKind::TextFile: return FailureKind::TextFile;
        case xlsx::ErrorKind::InvalidText: return FailureKind::InvalidText;
        case xlsx::ErrorKind::TooLarge: return FailureKind::TooLarge;
        case xlsx::ErrorKind::NoSpace:
        case xlsx::ErrorKind::Other: break;
    }
    return FailureKind::Unexpected;
}

// Only four writing errors have their own output line; a reading-side kind such as NotWorkbook or
// Encrypted on the output becomes Unexpected.
FailureKind writing_kind(xlsx::ErrorKind kind) {
    switch (kind) {
        case xlsx::ErrorKind::Missing: return FailureKind::OutputFolderMissing;
        case xlsx::ErrorKind::AccessDenied: return FailureKind::OutputNotWritable;
        case xlsx::ErrorKind::Locked: return FailureKind::OutputLocked;
        case xlsx::ErrorKind::NoSpace: return FailureKind::NoSpace;
        default: return FailureKind::Unexpected;
    }
}

}  // namespace

std::string Failure::display() const {
    // An Explained failure's detail is already the page's finished line, so it is shown verbatim.
    if (kind == FailureKind::Explained) return detail;
    // Only the last path component goes into the line; the full path stays in the detail.
    return line_for(kind, to_utf8(file.filename()), sheet, to_utf8(file.extension()));
}

std::optional<std::string> Failure::source_text() const {
    // No technical text when there is none, or when the detail is itself the user's line and would
    // otherwise be shown twice.
    if (detail.empty() || kind == FailureKind::Explained) return std::nullopt;
    return detail;
}

// Reading and writing failures never name a sheet, so the sheet stays empty.
Failure reading_failure(const std::filesystem::path& file, const xlsx::Error& error, std::string_view context) {
    return Failure{reading_kind(error.kind), file, {}, joined(context, error.text())};
}

Failure writing_failure(const std::filesystem::path& output, const xlsx::Error& error, std::string_view context) {
    return Failure{writing_kind(error.kind), output, {}, joined(context, error.text())};
}

Failure sheet_failure(const std::filesystem::path& file, const defs::table::table::SheetID& sheet, const Errorx& error,
                      std::string_view context) {
    // The detail is built before the kind is chosen, so every branch below keeps the same
    // technical chain, including the error's own source text when it has one.
    std::string detail = joined(context, error.display());
    if (auto source = error.source_text()) detail += ": " + *source;
    // A book that cannot be opened is classified like any other read failure through its
    // workbook-layer error, then given the fuller detail built above.
    if (const auto* book = std::get_if<Errorx::BookNotFound>(&error.value())) {
        Failure failure = reading_failure(file, book->source);
        failure.detail = std::move(detail);
        return failure;
    }
    if (error.is<Errorx::SheetNotFound>()) {
        // A sheet chosen by its place has no name the user would know it by.
        std::string naming = sheet.as_name() != nullptr ? *sheet.as_name() : fmt::format("第 {} 个", sheet.display());
        return Failure{FailureKind::SheetMissing, file, std::move(naming), std::move(detail)};
    }
    // Any other accessor error has no line of its own and keeps only the chain.
    return Failure{FailureKind::Unexpected, file, {}, std::move(detail)};
}

Report within(const Report& report, const std::filesystem::path& file, std::string_view context) {
    // A stop asked for by the user is no failure: it must still read as one.
    if (is_stopped(report)) return report;
    // A report with no Failure cause keeps its whole chain as the detail of an Unexpected failure.
    const Failure* cause = report.cause<Failure>();
    Failure failure = cause != nullptr ? *cause : Failure{FailureKind::Unexpected, file, {}, report.chain()};
    // An existing file is kept, so a failure raised deeper about another file, such as a sheet's
    // book, still names that file.
    if (failure.file.empty()) failure.file = file;
    failure.detail = joined(context, failure.detail);
    return Report(failure);
}

Report for_user(const Report& report) {
    // A report that already has a Failure cause, or is a stop, passes through untouched; the stop
    // stays recognisable to is_stopped.
    if (report.cause<Failure>() != nullptr || is_stopped(report)) return report;
    return Report(Failure{FailureKind::Unexpected, {}, {}, report.chain()});
}

FailureText failure_text(const Report& report) {
    const Report shown = for_user(report);
    const std::string chain = shown.chain();
    const std::string& line = shown.message();
    // The chain starts with the line; what follows it is for whoever helps.
    std::string technical = chain.size() > line.size() + 2 ? chain.substr(line.size() + 2) : std::string();
    return FailureText{line, std::move(technical)};
}

}  // namespace talvorlib::logic::common
