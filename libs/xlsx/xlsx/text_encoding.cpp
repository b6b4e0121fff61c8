// The platform half of the text table reader: GB18030 to UTF-8 and back.

#include "xlsx/detail/text_encoding.hpp"

#include <algorithm>
#include <climits>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace xlsx::detail {

#ifdef _WIN32

namespace {

// GB18030 is code page 54936 on every Windows we run on. Wine (where the
// Windows build is tested) lacks it; there GBK, its two-byte part, is taken.
UINT gb18030_code_page() {
    constexpr UINT gb18030 = 54936, gbk = 936;
    static const UINT chosen = IsValidCodePage(gb18030) ? gb18030 : gbk;
    return chosen;
}

// Whether the bytes convert as a whole; the code page conversion does not say where it failed.
bool converts(std::string_view bytes) {
    if (bytes.empty()) return true;
    return MultiByteToWideChar(gb18030_code_page(), MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                               nullptr, 0) > 0;
}

// The offset of the first byte that starts no character. Lines are tried one
// at a time (a line feed byte is never part of a GB18030 character), then
// prefixes of the failing line: the longest that converts ends where the bad
// character begins.
std::size_t first_invalid_byte(std::string_view bytes) {
    // Whole runs of lines are tried first, so a big file costs a few calls
    // rather than one per line; the run that fails is then tried line by line.
    constexpr std::size_t run_size = 256 * 1024;
    std::size_t line_start = 0;
    while (line_start < bytes.size()) {
        if (bytes.size() - line_start <= run_size) break;
        const std::size_t cut = bytes.rfind('\n', line_start + run_size);
        if (cut == std::string_view::npos || cut < line_start) break;
        if (!converts(bytes.substr(line_start, cut + 1 - line_start))) break;
        line_start = cut + 1;
    }
    while (line_start < bytes.size()) {
        std::size_t end = bytes.find('\n', line_start);
        end = end == std::string_view::npos ? bytes.size() : end + 1;
        const std::string_view line = bytes.substr(line_start, end - line_start);
        if (!converts(line)) {
            constexpr std::size_t longest_searched_line = 64 * 1024;
            if (line.size() > longest_searched_line) return line_start;
            std::size_t valid = 0;
            for (std::size_t length = 1; length <= line.size(); ++length)
                if (converts(line.substr(0, length))) valid = length;
            return line_start + valid;
        }
        line_start = end;
    }
    return bytes.size();
}

}  // namespace

std::expected<void, std::size_t> append_gb18030_as_utf8(std::string_view bytes, std::string& out) {
    if (bytes.empty()) return {};
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected(std::size_t{0});
    const int length = static_cast<int>(bytes.size());
    const int wide_length =
        MultiByteToWideChar(gb18030_code_page(), MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (wide_length <= 0) return std::unexpected(first_invalid_byte(bytes));
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(gb18030_code_page(), MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(), wide_length);
    const int utf8_length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
    if (utf8_length <= 0) return std::unexpected(std::size_t{0});
    const std::size_t used = out.size();
    out.resize(used + static_cast<std::size_t>(utf8_length));
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, out.data() + used, utf8_length, nullptr, nullptr);
    return {};
}

std::optional<std::size_t> gb18030_size(std::string_view utf8) {
    if (utf8.empty()) return std::size_t{0};
    if (utf8.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int length = static_cast<int>(utf8.size());
    const int wide_length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (wide_length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), wide_length);
    const int size = WideCharToMultiByte(gb18030_code_page(), 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::nullopt;
    return static_cast<std::size_t>(size);
}

#else

namespace {

// One conversion descriptor for one call; iconv_t is not shared between threads.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts all of `in` onto the end of `out`; on failure the offset of the
    // input byte it stopped at, and `out` as it was.
    std::expected<void, std::size_t> convert(std::string_view in, std::string& out, std::size_t size_guess) {
        // The room iconv writes into is not zeroed first: that would touch every page twice.
        const auto grow = [&out](std::size_t size) {
            out.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
        };
        const std::size_t kept = out.size();
        // Room the caller reserved is taken as it is, rather than grown by a guess.
        grow(std::max(out.capacity(), kept + size_guess + 16));
        char* in_at = const_cast<char*>(in.data());
        std::size_t in_left = in.size();
        std::size_t out_used = kept;
        while (in_left > 0) {
            char* out_at = out.data() + out_used;
            std::size_t out_left = out.size() - out_used;
            const std::size_t result = iconv(m_cd, &in_at, &in_left, &out_at, &out_left);
            out_used = out.size() - out_left;
            if (result != static_cast<std::size_t>(-1)) break;
            if (errno == E2BIG) {
                grow(out.size() * 2);
                continue;
            }
            // EILSEQ: no character starts here; EINVAL: the last one is cut off.
            out.resize(kept);
            return std::unexpected(static_cast<std::size_t>(in_at - in.data()));
        }
        out.resize(out_used);
        return {};
    }

private:
    iconv_t m_cd;
};

}  // namespace

std::expected<void, std::size_t> append_gb18030_as_utf8(std::string_view bytes, std::string& out) {
    if (bytes.empty()) return {};
    Converter converter("UTF-8", "GB18030");
    if (!converter.ok()) return std::unexpected(std::size_t{0});
    // A two-byte character becomes three bytes: half as long again at most.
    return converter.convert(bytes, out, bytes.size() + bytes.size() / 2);
}

std::optional<std::size_t> gb18030_size(std::string_view utf8) {
    Converter converter("GB18030", "UTF-8");
    if (!converter.ok()) return std::nullopt;
    std::string bytes;
    if (!converter.convert(utf8, bytes, utf8.size())) return std::nullopt;
    return bytes.size();
}

#endif

}  // namespace xlsx::detail
