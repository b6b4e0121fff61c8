// Target 1: any bytes as a workbook file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    talvor_fuzz::check_workbook_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
