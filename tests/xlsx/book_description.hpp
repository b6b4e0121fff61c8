#pragma once
// A workbook as text: every sheet's cells (value and the whole style), merged
// ranges, columns and rows. Two readings of the same workbook in different
// formats compare equal as text, and a difference reads as a diff.

#include <string>

#include <xlsx/workbook.hpp>

namespace xlsx_test {

struct DescribeOptions {
    // Numbers to 15 significant digits: what LibreOffice writes into .xlsx.
    int number_digits = 15;
    // Column widths to this many decimals (the two formats round differently).
    int width_decimals = 1;
};

std::string describe(const xlsx::Workbook& book, const DescribeOptions& options = {});
std::string describe_style(const xlsx::Style& style);

}  // namespace xlsx_test
