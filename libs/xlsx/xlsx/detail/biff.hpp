#pragma once
// The binary workbook (.xls, .et): BIFF8 and BIFF5 record streams inside a
// compound file, read into the same model the XLSX reader builds. The result
// behaves as a created workbook: it has no package, and every sheet is
// written from its cells. Internal to the xlsx library.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <xlsx/workbook.hpp>

namespace xlsx::detail {

// What a workbook under a password we cannot open says (its file name is the error's path).
inline constexpr std::string_view password_message = "the workbook is protected by a password to open";

// `bytes` is the whole file, a compound file, given up once its workbook
// stream is out; `path` the file's name for errors.
std::expected<Workbook, Error> read_binary_workbook(std::string&& bytes, const std::string& path,
                                                    const ReadOptions& options);

// One record of a workbook stream.
struct BiffRecord {
    std::uint16_t type = 0;
    std::string_view data;
    std::size_t offset = 0;  // of the record header in the stream
};

// Walks the records of a stream from `offset`. next() fails when a record's
// length runs past the end of the stream.
class BiffRecords {
public:
    BiffRecords(std::string_view stream, std::size_t offset) : m_stream(stream), m_pos(offset) {}
    // False at the end of the stream; the message when a record is cut short.
    std::expected<bool, std::string> next(BiffRecord& record);
    // The data of the CONTINUE records that follow the last record read, consumed.
    std::expected<void, std::string> take_continues(std::vector<std::string_view>& parts);
    std::size_t position() const { return m_pos; }

private:
    std::string_view m_stream;
    std::size_t m_pos;
};

// The text of a string in a legacy code page (BIFF5 and earlier), as UTF-8.
std::string decode_code_page(std::string_view bytes, std::uint16_t code_page);

}  // namespace xlsx::detail
