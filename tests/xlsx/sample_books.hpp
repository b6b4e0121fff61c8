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
// For its lifetime, sheet parts bigger than `window` are read a window of
// that size at a time, or, when no bigger than `whole` (on Linux), inflated
// whole with the pages of what has been read given back every `window` bytes:
// small sheets take the paths of big ones.
class SheetWindow {
public:
    explicit SheetWindow(std::size_t window, std::size_t whole = 0);
    SheetWindow(const SheetWindow&) = delete;
    SheetWindow& operator=(const SheetWindow&) = delete;
    ~SheetWindow();

private:
    std::size_t m_window_before, m_whole_before;
};

// A workbook with every kind of value, several styles, merges, widths, heights
// and hidden sheets: the kind of file the engines write.
xlsx::Workbook sample_workbook();

}  // namespace xlsx_test
