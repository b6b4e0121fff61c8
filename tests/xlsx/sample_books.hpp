#pragma once
// Workbooks and helpers shared by the workbook layer's tests.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include <xlsx/workbook.hpp>

namespace xlsx_test {

// The cell at a position, created when absent.
xlsx::Cell& cell_at(xlsx::Worksheet& sheet, std::string_view a1);
// Every part of a package, inflated, by name.
std::map<std::string, std::string> parts_of(const std::filesystem::path& path);
// Reads a workbook, failing the test (and giving an empty one) when it cannot.
xlsx::Workbook read_back(const std::filesystem::path& path);
// For its lifetime, big sheet parts are read a window of `bytes` at a time
// (and only parts up to that size whole), so small sheets take the path of big ones.
class SheetWindow {
public:
    explicit SheetWindow(std::size_t bytes);
    SheetWindow(const SheetWindow&) = delete;
    SheetWindow& operator=(const SheetWindow&) = delete;
    ~SheetWindow();

private:
    std::size_t m_before;
};

// A workbook with every kind of value, several styles, merges, widths, heights
// and hidden sheets: the kind of file the engines write.
xlsx::Workbook sample_workbook();

}  // namespace xlsx_test
