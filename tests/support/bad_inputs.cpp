/*
 * Writes or copies one unreadable input per case into a test folder. Each case is paired with a
 * test name and the start of the failure line expected for it.
 */
#include "support/bad_inputs.hpp"

#include "support/files.hpp"

namespace test_support {

namespace {

// The fixture under a Chinese name, spelt as UTF-8 on every platform.
std::filesystem::path renamed_fixture(std::string_view fixture, const std::filesystem::path& target) {
    // The fixture is first copied under its own name into the target's folder and is then renamed
    // to the target name.
    std::filesystem::rename(copy_fixture(fixture, target.parent_path()), target);
    return target;
}

}  // namespace

std::vector<BadInput> bad_inputs(const std::filesystem::path& folder) {
    write_bytes(folder / u8"损坏.xlsx", std::string_view("PK\x03\x04 cut short", 17));
    write_bytes(folder / u8"文本.xlsx", "名称,数量\n苹果,3\n");
    // The last entry's file is never written, so that case holds only while the folder has no file
    // of that name.
    return {
        {"a damaged package", folder / u8"损坏.xlsx",
         "文件“损坏.xlsx”不是有效的 Excel 文件，可能已损坏或不是 .xlsx 格式"},
        {"text under a workbook's name", folder / u8"文本.xlsx", "文件“文本.xlsx”其实是文本（如 CSV），不是表格文件"},
        {"a web page saved as .xls", renamed_fixture("web_export.xls", folder / u8"网页.xls"),
         "文件“网页.xls”其实是网页（HTML），不是表格文件"},
        {"a password to open", renamed_fixture("encrypted_package.xlsx", folder / u8"加密.xlsx"),
         "文件“加密.xlsx”设有打开密码"},
        {"no file at the path", folder / u8"不存在.xlsx", "找不到文件“不存在.xlsx”"},
    };
}

}  // namespace test_support
