// Target 3: a number format code from a file, rendering a value.
// Bytes: 8 of a double, one of flags (bit 0 the 1904 system, bit 1 the value
// is a text rather than the double), then the code. The renderer must not
// crash, read out of bounds or overflow, and its text stays in proportion to
// the code: it never grows without bound whatever the code says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <string>

#include <xlsx/number_format.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) return 0;
    double number = 0;
    std::memcpy(&number, data, sizeof number);
    const std::uint8_t flags = data[8];
    const std::string code(reinterpret_cast<const char*>(data) + 9, size - 9);
    const xlsx::CellValue value = (flags & 2) != 0 ? xlsx::CellValue(std::string("文本")) : xlsx::CellValue(number);
    const std::string shown = xlsx::shown_text(value, xlsx::NumberFormat{xlsx::custom_number_format, code}, (flags & 1) != 0);
    if (shown.size() > 1024 + 16 * code.size()) {
        std::fprintf(stderr, "a text of %zu bytes from a code of %zu bytes\n", shown.size(), code.size());
        std::abort();
    }
    return 0;
}
