/*
 * Drives LibreOffice's soffice to convert workbooks and to export every sheet as CSV, so files can
 * be checked by a program other than the one that wrote them. run_soffice builds the command line
 * with a temporary profile and the outside_path form of each path. libreoffice_convert_many
 * predicts each output, deletes any stale one before the run and checks afterwards that every
 * predicted output exists. libreoffice_convert and libreoffice_csv_sheets are built on these two.
 */
#include "support/libreoffice.hpp"

#include "support/files.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

namespace {

// Returns the part of the target before the first ':', or the whole target when it has none:
// "csv:Text - txt - csv" gives "csv", and "xlsx" stays "xlsx".
std::string extension_of(std::string_view target) {
    return std::string(target.substr(0, target.find(':')));
}

std::expected<ProcessOutput, std::string> run_soffice(const std::vector<std::filesystem::path>& inputs,
                                                      const std::filesystem::path& out_dir, std::string_view target,
                                                      std::chrono::seconds timeout) {
    TempDir profile("talvor-lo-profile");
    std::vector<std::string> argv = {"soffice",
                                     "-env:UserInstallation=file://" + outside_path(profile.path()),
                                     "--headless",
                                     "--norestore",
                                     "--nolockcheck",
                                     "--convert-to",
                                     std::string(target),
                                     "--outdir",
                                     outside_path(out_dir)};
    for (const auto& input : inputs) {
        argv.push_back(outside_path(input));
    }
    ProcessOptions options;
    options.timeout = timeout;
    return run_process(argv, options);
}

}  // namespace

std::expected<std::vector<std::filesystem::path>, std::string> libreoffice_convert_many(
    const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& out_dir, std::string_view target,
    std::chrono::seconds timeout) {
    const std::string extension = extension_of(target);
    std::vector<std::filesystem::path> outputs;
    for (const auto& input : inputs) {
        // The output is out_dir/<input stem>.<extension>: a/b.xlsx converted with target "ods" is
        // expected at out_dir/b.ods.
        auto output = out_dir / input.stem();
        output += "." + extension;
        std::error_code ec;
        // The error_code overloads stop a missing output from throwing; only an existing output
        // that is the same file as the input stops the run.
        if (std::filesystem::exists(output, ec) && std::filesystem::equivalent(output, input, ec)) {
            return std::unexpected("converting " + input.string() + " into " + out_dir.string() +
                                   " would overwrite it");
        }
        // Deleting any earlier output first means the existence check after the run can only be
        // passed by a file that this run wrote.
        std::filesystem::remove(output, ec);
        outputs.push_back(output);
    }
    auto result = run_soffice(inputs, out_dir, target, timeout);
    if (!result) {
        return std::unexpected(result.error());
    }
    if (!result->ok()) {
        return std::unexpected("LibreOffice failed: " + result->describe());
    }
    for (const auto& output : outputs) {
        if (!std::filesystem::exists(output)) {
            return std::unexpected("LibreOffice wrote no " + output.string() + " (stdout: " + result->out +
                                   ", stderr: " + result->err + ")");
        }
    }
    return outputs;
}

std::expected<std::filesystem::path, std::string> libreoffice_convert(const std::filesystem::path& input,
                                                                      const std::filesystem::path& out_dir,
                                                                      std::string_view target,
                                                                      std::chrono::seconds timeout) {
    auto outputs = libreoffice_convert_many({input}, out_dir, target, timeout);
    if (!outputs) {
        return std::unexpected(outputs.error());
    }
    // One input gives exactly one output path on success, so front() is the converted file.
    return outputs->front();
}

std::expected<std::map<std::string, std::string>, std::string> libreoffice_csv_sheets(
    const std::filesystem::path& workbook, std::chrono::seconds timeout) {
    TempDir out_dir("talvor-lo-csv");
    // Field options: comma, double quote, UTF-8, start row 1, ..., and -1 for
    // "every sheet into a file of its own", named <stem>-<sheet>.csv.
    auto result = run_soffice({workbook}, out_dir.path(),
                              "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1", timeout);
    if (!result) {
        return std::unexpected(result.error());
    }
    if (!result->ok()) {
        return std::unexpected("LibreOffice failed on " + workbook.string() + ": " + result->describe());
    }
    // Exported files are named <stem>-<sheet>.csv. For data.xlsx and data-Sheet1.csv, the prefix
    // "data-" has 5 characters, and substr(5, 15 - 5 - 4) strips both it and the 4-character
    // ".csv", leaving "Sheet1".
    const std::string prefix = workbook.stem().string() + "-";
    std::map<std::string, std::string> sheets;
    for (const auto& entry : std::filesystem::directory_iterator(out_dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && entry.path().extension() == ".csv") {
            std::string sheet = name.substr(prefix.size(), name.size() - prefix.size() - 4);
            std::ifstream in(entry.path(), std::ios::binary);
            sheets[sheet] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    // An empty map means no sheet file matched the prefix, and this is reported as an unreadable
    // workbook with the process output attached.
    if (sheets.empty()) {
        return std::unexpected("LibreOffice could not read " + workbook.string() + " (stdout: " + result->out +
                               ", stderr: " + result->err + ")");
    }
    return sheets;
}

}  // namespace test_support
