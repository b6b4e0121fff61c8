#pragma once
// The report workbook of a masking run: "脱敏明细" (文件, 工作表, 列, 类型,
// 脱敏单元格数) and "未保留的部分" (文件, 部分, 原因).

#include <filesystem>

#include "defs/error.hpp"
#include "logic/data_mask/handle.hpp"

namespace talvorlib::logic::data_mask {

defs::error::Result<void> write_report(const handle::Outcome& outcome, const std::filesystem::path& path);

}  // namespace talvorlib::logic::data_mask
