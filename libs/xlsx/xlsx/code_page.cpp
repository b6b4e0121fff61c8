// Text of BIFF5 workbooks, stored in the code page the CODEPAGE record names.
#include <xlsx/detail/biff.hpp>
#include <xlsx/detail/le_bytes.hpp>

#include <array>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace xlsx::detail {

namespace {

// Windows-1252's 0x80..0x9F; the rest of the page is Latin-1. 0 marks bytes the page leaves undefined.
constexpr std::array<char16_t, 32> cp1252_high = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

std::string decode_latin(std::string_view bytes, bool cp1252) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80) out.push_back(c);
        else if (cp1252 && b < 0xA0) append_utf8(out, cp1252_high[b - 0x80] ? cp1252_high[b - 0x80] : 0xFFFD);
        else append_utf8(out, b);
    }
    return out;
}

// Multi-byte pages (936 GBK, 950 Big5, 932 Shift-JIS, ...) through the
// platform's own conversion; nothing when it does not know the page or the
// bytes are no text in it.
std::optional<std::string> decode_by_platform(std::string_view bytes, std::uint16_t code_page) {
    if (bytes.empty()) return std::string();
#ifdef _WIN32
    const int length = static_cast<int>(bytes.size());
    const int units = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (units <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(), units);
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, out.data(), size, nullptr, nullptr);
    return out;
#else
    const std::string name = "CP" + std::to_string(code_page);
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in(bytes);
    std::string out(bytes.size() * 4 + 4, '\0');
    char* in_at = in.data();
    std::size_t in_left = in.size();
    char* out_at = out.data();
    std::size_t out_left = out.size();
    const std::size_t done = iconv(cd, &in_at, &in_left, &out_at, &out_left);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1) || in_left != 0) return std::nullopt;
    out.resize(out.size() - out_left);
    return out;
#endif
}

}  // namespace

std::string decode_code_page(std::string_view bytes, std::uint16_t code_page) {
    // 367 is ASCII, 0x8000 Mac Roman (read as Latin-1), 0x8001 and 1252 Windows Western.
    if (code_page == 1252 || code_page == 0x8001 || code_page == 367 || code_page == 0x8000 || code_page == 1200)
        return decode_latin(bytes, code_page != 0x8000);
    if (auto text = decode_by_platform(bytes, code_page)) return *text;
    return decode_latin(bytes, true);
}

}  // namespace xlsx::detail
