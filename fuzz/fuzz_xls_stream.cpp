// Target 3: any bytes as the Workbook stream (BIFF records) of an otherwise
// valid compound file, so the fuzzer spends its time on the records rather
// than on the container, which target 1 covers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "round_trip.hpp"

namespace {

void put32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
}

// A version-3 compound file holding one stream, "Workbook", in regular sectors
// (padded to 4096 bytes, so no mini stream is needed).
std::string compound_file(std::string_view stream) {
    constexpr std::uint32_t sector = 512, per = sector / 4, end = 0xFFFFFFFE, free_ = 0xFFFFFFFF;
    std::string body(stream);
    if (body.size() < 4096) body.resize(4096, '\0');
    const std::uint32_t data_sectors = static_cast<std::uint32_t>((body.size() + sector - 1) / sector);
    std::uint32_t fat_sectors = 1;
    while (fat_sectors * per < fat_sectors + 1 + data_sectors) ++fat_sectors;
    if (fat_sectors > 109) return {};  // beyond the header's DIFAT; the fuzzer's inputs stay far smaller
    std::string out(512, '\0');
    const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(out.data(), signature, 8);
    out[24] = 0x3E;
    out[26] = 3;
    out[28] = static_cast<char>(0xFE);
    out[29] = static_cast<char>(0xFF);
    out[30] = 9;
    out[32] = 6;
    put32(out, 44, fat_sectors);
    put32(out, 48, fat_sectors);  // the directory follows the FAT
    put32(out, 56, 4096);
    put32(out, 60, end);
    put32(out, 68, end);
    for (std::uint32_t i = 0; i < 109; ++i) put32(out, 76 + 4 * i, i < fat_sectors ? i : free_);
    std::string fat(static_cast<std::size_t>(fat_sectors) * sector, '\xFF');
    for (std::uint32_t i = 0; i < fat_sectors; ++i) put32(fat, 4 * i, 0xFFFFFFFD);
    put32(fat, 4 * fat_sectors, end);
    const std::uint32_t first = fat_sectors + 1;
    for (std::uint32_t i = 0; i < data_sectors; ++i)
        put32(fat, 4 * (first + i), i + 1 < data_sectors ? first + i + 1 : end);
    out += fat;
    std::string directory(sector, '\0');
    auto entry = [&](std::size_t at, std::u16string_view name, char type, std::uint32_t child, std::uint32_t start,
                     std::uint32_t size) {
        for (std::size_t i = 0; i < name.size(); ++i) {
            directory[at + 2 * i] = static_cast<char>(name[i] & 0xFF);
            directory[at + 2 * i + 1] = static_cast<char>(name[i] >> 8);
        }
        directory[at + 64] = static_cast<char>(2 * (name.size() + 1));
        directory[at + 66] = type;
        directory[at + 67] = 1;
        put32(directory, at + 68, free_);
        put32(directory, at + 72, free_);
        put32(directory, at + 76, child);
        put32(directory, at + 116, start);
        put32(directory, at + 120, size);
    };
    entry(0, u"Root Entry", 5, 1, end, 0);
    entry(128, u"Workbook", 2, free_, first, static_cast<std::uint32_t>(body.size()));
    for (std::size_t at = 256; at < sector; at += 128) {
        put32(directory, at + 68, free_);
        put32(directory, at + 72, free_);
        put32(directory, at + 76, free_);
    }
    out += directory;
    body.resize(static_cast<std::size_t>(data_sectors) * sector, '\0');
    out += body;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file = compound_file(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!file.empty()) talvor_fuzz::check_workbook_bytes(file);
    return 0;
}
