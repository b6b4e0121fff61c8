// The zip package: reading parts out of it and writing a new one.
//
//   entry names, Coders               names as the package holds them; inflaters and compressors kept for reuse
//   ZipReader::plain_directory, open  the central directory from memory, else through libzip
//   locate, read_stored               an entry's bytes as stored, to copy them unchanged
//   PartStream, stream                a big part inflated a window at a time (zlib)
//   ZipReader::read, read_into        a whole part inflated, within the budget
//   resolve_part_name, rels_part_name relationship targets as part names
//   --- ZipWriter ---
//   deflate_part                      one-shot deflate (libdeflate), stored when it does not help
//   DeflateThread, ChunkBuffers       the one thread deflating big parts' chunks; their spare buffers
//   PartDeflater                      a part deflated as it is produced, 1 MiB at a time, on either thread
//   ZipWriter                         local headers, the central directory, zip64 when needed

#include <xlsx/detail/package.hpp>
#include <xlsx/detail/pages.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>
#include <zip.h>

namespace xlsx::detail {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string normalise_entry_name(std::string_view raw) {
    std::string name(raw);
    std::replace(name.begin(), name.end(), '\\', '/');
    while (!name.empty() && name.front() == '/') name.erase(name.begin());
    return name;
}

bool escapes_package(std::string_view name) {
    std::size_t at = 0;
    while (at <= name.size()) {
        std::size_t slash = name.find('/', at);
        if (slash == std::string_view::npos) slash = name.size();
        if (name.substr(at, slash - at) == "..") return true;
        at = slash + 1;
    }
    return false;
}

// Inflaters and compressors kept for reuse: allocating and clearing one costs
// more than inflating or deflating all the parts of a small workbook. A pool
// under a lock rather than one per thread: a reader moves between threads
// (read ahead on one, used on another), and with mingw a thread_local's
// destructor can run after the thread's storage is gone. Never destroyed, so
// that nothing depends on the order of exit.
class Coders {
public:
    static Coders& shared() {
        static Coders* coders = new Coders;
        return *coders;
    }

    libdeflate_decompressor* take_inflater() {
        {
            std::lock_guard lock(m_mutex);
            if (!m_inflaters.empty()) {
                libdeflate_decompressor* inflater = m_inflaters.back();
                m_inflaters.pop_back();
                return inflater;
            }
        }
        return libdeflate_alloc_decompressor();
    }
    void give_back(libdeflate_decompressor* inflater) {
        if (!inflater) return;
        std::lock_guard lock(m_mutex);
        m_inflaters.push_back(inflater);
    }

    libdeflate_compressor* take_deflater(int level) {
        if (level >= 0 && level < levels) {
            std::lock_guard lock(m_mutex);
            auto& kept = m_deflaters[static_cast<std::size_t>(level)];
            if (!kept.empty()) {
                libdeflate_compressor* deflater = kept.back();
                kept.pop_back();
                return deflater;
            }
        }
        return libdeflate_alloc_compressor(level);
    }
    void give_back(libdeflate_compressor* deflater, int level) {
        if (!deflater) return;
        if (level < 0 || level >= levels) {
            libdeflate_free_compressor(deflater);
            return;
        }
        std::lock_guard lock(m_mutex);
        m_deflaters[static_cast<std::size_t>(level)].push_back(deflater);
    }

private:
    static constexpr int levels = 13;
    std::mutex m_mutex;
    std::vector<libdeflate_decompressor*> m_inflaters;
    std::array<std::vector<libdeflate_compressor*>, levels> m_deflaters;
};

}  // namespace

namespace {

std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t more = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
        if (more == 4 || c == 0 || i + more >= text.size() + (more ? 0 : 1)) return false;
        for (std::size_t k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        i += more + 1;
    }
    return true;
}

}  // namespace

// Reads the central directory of a plain archive straight from memory: one
// disk, no zip64 records, no encryption, parts stored or deflated, names in
// UTF-8. libzip costs more opening a small workbook than inflating all of its
// parts, and nearly every workbook is such an archive. Anything else (and any
// inconsistency) answers nothing, and libzip reads the archive instead, with
// its own checks and messages.
std::optional<std::vector<ZipReader::Entry>> ZipReader::plain_directory(std::string_view data) {
    constexpr std::size_t eocd_size = 22, central_size = 46, local_size = 30;
    if (data.size() < eocd_size) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // The end record sits at the very end unless the archive has a comment.
    std::size_t eocd = std::string_view::npos;
    const std::size_t lowest = data.size() >= eocd_size + 0xFFFF ? data.size() - eocd_size - 0xFFFF : 0;
    for (std::size_t at = data.size() - eocd_size + 1; at-- > lowest;) {
        if (get32(bytes + at) == 0x06054b50 && at + eocd_size + get16(bytes + at + 20) == data.size()) {
            eocd = at;
            break;
        }
    }
    if (eocd == std::string_view::npos) return std::nullopt;
    const unsigned char* end_record = bytes + eocd;
    const std::uint16_t entries_here = get16(end_record + 8), entries = get16(end_record + 10);
    const std::uint32_t directory_size = get32(end_record + 12), directory_offset = get32(end_record + 16);
    if (get16(end_record + 4) != 0 || get16(end_record + 6) != 0 || entries_here != entries || entries == 0xFFFF ||
        directory_size == 0xFFFFFFFFu || directory_offset == 0xFFFFFFFFu ||
        std::uint64_t{directory_offset} + directory_size != eocd)
        return std::nullopt;

    std::vector<Entry> found;
    found.reserve(entries);
    std::size_t at = directory_offset;
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (at + central_size > eocd || get32(bytes + at) != 0x02014b50) return std::nullopt;
        const unsigned char* h = bytes + at;
        const std::uint16_t flags = get16(h + 8), method = get16(h + 10);
        const std::uint16_t name_size = get16(h + 28), extra_size = get16(h + 30), comment_size = get16(h + 32);
        Entry entry;
        entry.crc = get32(h + 16);
        entry.compressed = get32(h + 20);
        entry.size = get32(h + 24);
        const std::uint32_t local = get32(h + 42);
        if ((flags & 0x1) || (method != 0 && method != 8) || get16(h + 34) != 0 || entry.compressed == 0xFFFFFFFFu ||
            entry.size == 0xFFFFFFFFu || local == 0xFFFFFFFFu)
            return std::nullopt;
        const std::size_t next = at + central_size + name_size + extra_size + comment_size;
        if (next > eocd) return std::nullopt;
        std::string_view raw_name(data.data() + at + central_size, name_size);
        if (!valid_utf8(raw_name)) return std::nullopt;
        // An Info-ZIP Unicode path field (0x7075) would override the name; libzip knows how.
        for (std::size_t e = at + central_size + name_size; e + 4 <= at + central_size + name_size + extra_size;) {
            if (get16(bytes + e) == 0x7075) return std::nullopt;
            e += 4 + get16(bytes + e + 2);
        }
        // The local header says where the data begins; data and header must lie before the directory.
        if (std::uint64_t{local} + local_size > directory_offset || get32(bytes + local) != 0x04034b50)
            return std::nullopt;
        const std::uint64_t begin = std::uint64_t{local} + local_size + get16(bytes + local + 26) + get16(bytes + local + 28);
        if (begin + entry.compressed > directory_offset || get16(bytes + local + 8) != method) return std::nullopt;
        if (method == 0 && entry.compressed != entry.size) return std::nullopt;
        entry.data_offset = begin;
        entry.method = method;
        entry.name = std::string(raw_name);
        found.push_back(std::move(entry));
        at = next;
    }
    if (at != eocd) return std::nullopt;
    return found;
}

std::expected<ZipReader, std::string> ZipReader::open(std::string bytes, std::uint64_t budget) {
    ZipReader reader;
    reader.m_bytes = std::make_unique<std::string>(std::move(bytes));
    reader.m_budget = budget;
    const std::string& data = *reader.m_bytes;
    if (data.empty()) return std::unexpected(std::string("the file is empty, not an .xlsx workbook"));
    auto add_name = [&reader](std::string name, std::uint64_t index) -> std::expected<void, std::string> {
        if (name.empty() || name.back() == '/') return {};  // folders
        if (escapes_package(name))
            return std::unexpected("the package holds a part whose name leaves the package: \"" + name + "\"");
        reader.m_index.emplace(lower(name), index);
        reader.m_names.push_back(std::move(name));
        return {};
    };
    if (auto plain = plain_directory(data)) {
        reader.m_entries = std::move(*plain);
        reader.m_names.reserve(reader.m_entries.size());
        reader.m_index.reserve(reader.m_entries.size());
        for (std::size_t i = 0; i < reader.m_entries.size(); ++i) {
            auto& entry = reader.m_entries[i];
            entry.name = normalise_entry_name(entry.name);
            if (auto added = add_name(entry.name, i); !added) return std::unexpected(added.error());
        }
        return reader;
    }

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
    if (!source) {
        std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected("cannot read the file: " + message);
    }
    reader.m_zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!reader.m_zip) {
        int code = zip_error_code_zip(&error);
        std::string detail = zip_error_strerror(&error);
        zip_error_fini(&error);
        zip_source_free(source);
        bool looks_like_zip = data.size() >= 4 && data.compare(0, 4, "PK\x03\x04") == 0;
        if (looks_like_zip || code == ZIP_ER_INCONS)
            return std::unexpected("the zip archive is truncated or damaged (" + detail + ")");
        return std::unexpected("not an .xlsx workbook: the file is not a zip archive (" + detail + ")");
    }
    zip_error_fini(&error);
    zip_int64_t count = zip_get_num_entries(reader.m_zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(reader.m_zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!raw) continue;
        if (auto added = add_name(normalise_entry_name(raw), static_cast<std::uint64_t>(i)); !added)
            return std::unexpected(added.error());
    }
    return reader;
}

ZipReader::ZipReader(ZipReader&& other) noexcept
    : m_bytes(std::move(other.m_bytes)),
      m_zip(std::exchange(other.m_zip, nullptr)),
      m_entries(std::move(other.m_entries)),
      m_names(std::move(other.m_names)),
      m_index(std::move(other.m_index)),
      m_budget(other.m_budget),
      m_inflater(std::exchange(other.m_inflater, nullptr)) {}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
    if (this != &other) {
        if (m_zip) zip_discard(m_zip);
        Coders::shared().give_back(std::exchange(m_inflater, std::exchange(other.m_inflater, nullptr)));
        m_bytes = std::move(other.m_bytes);
        m_zip = std::exchange(other.m_zip, nullptr);
        m_entries = std::move(other.m_entries);
        m_names = std::move(other.m_names);
        m_index = std::move(other.m_index);
        m_budget = other.m_budget;
    }
    return *this;
}

ZipReader::~ZipReader() {
    if (m_zip) zip_discard(m_zip);
    Coders::shared().give_back(m_inflater);
}

std::optional<std::string> ZipReader::find(std::string_view name) const {
    auto it = m_index.find(lower(name));
    if (it == m_index.end()) return std::nullopt;
    if (!m_zip) return m_entries[it->second].name;
    return normalise_entry_name(zip_get_name(m_zip, it->second, ZIP_FL_ENC_GUESS));
}

namespace {

std::string quoted(std::string_view name) {
    std::string out(1, '"');
    out += name;
    out += '"';
    return out;
}

}  // namespace

std::expected<std::optional<ZipReader::Located>, std::string> ZipReader::locate(std::string_view name) {
    auto it = m_index.find(lower(name));
    if (it == m_index.end()) return std::unexpected("the part " + quoted(name) + " is missing");
    if (!m_zip) {
        const Entry& entry = m_entries[it->second];
        return Located{std::string_view(m_bytes->data() + entry.data_offset, entry.compressed), entry.crc, entry.size,
                       entry.method};
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_zip, it->second, 0, &stat) != 0)
        return std::unexpected("the part " + quoted(name) + " cannot be opened (" + zip_strerror(m_zip) + ")");
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
    if ((stat.valid & needed) != needed || (stat.comp_method != ZIP_CM_DEFLATE && stat.comp_method != ZIP_CM_STORE) ||
        ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE))
        return std::optional<Located>{};
    zip_file_t* file = zip_fopen_index(m_zip, it->second, ZIP_FL_COMPRESSED);
    if (!file) return std::unexpected("the part " + quoted(name) + " cannot be opened (" + zip_strerror(m_zip) + ")");
    m_scratch.resize(stat.comp_size);
    zip_int64_t got = stat.comp_size ? zip_fread(file, m_scratch.data(), stat.comp_size) : 0;
    std::string message = got < 0 ? zip_file_strerror(file) : "";
    zip_fclose(file);
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.comp_size)
        return std::unexpected("the part " + quoted(name) + " is damaged (" + (message.empty() ? "short data" : message) + ")");
    if (stat.comp_method == ZIP_CM_STORE && stat.size != m_scratch.size())
        return std::unexpected("the part " + quoted(name) + " is damaged (stored size differs)");
    return Located{m_scratch, stat.crc, stat.size, static_cast<std::uint16_t>(stat.comp_method)};
}

std::expected<std::optional<StoredEntry>, std::string> ZipReader::read_stored(std::string_view name) {
    auto located = locate(name);
    if (!located) return std::unexpected(located.error());
    if (!*located) return std::optional<StoredEntry>{};
    StoredEntry entry;
    entry.data = std::string((*located)->data);
    entry.crc = (*located)->crc;
    entry.size = (*located)->size;
    entry.method = (*located)->method;
    return std::optional<StoredEntry>(std::move(entry));
}

struct PartStream::Inflate {
    z_stream z{};
    ~Inflate() { inflateEnd(&z); }
};

PartStream::PartStream(PartStream&&) noexcept = default;
PartStream& PartStream::operator=(PartStream&&) noexcept = default;
PartStream::~PartStream() = default;

std::expected<void, std::string> PartStream::fail(std::string_view what) {
    m_done = true;
    return std::unexpected("the part " + quoted(std::string_view(m_name)) + std::string(what));
}

std::expected<void, std::string> PartStream::read_into(std::string& out, std::size_t room) {
    if (m_done || room == 0) return {};
    if (m_budget) {
        if (m_size > *m_budget) {
            m_done = true;
            return std::unexpected("the workbook inflates to more than the allowed size (at part " +
                                   quoted(std::string_view(m_name)) + "); it may be a zip bomb");
        }
        *m_budget -= m_size;
        m_budget = nullptr;
    }
    // One byte more than the part has left, so that a part inflating past its
    // recorded size is caught.
    const std::uint64_t left = m_size - m_produced;
    room = static_cast<std::size_t>(std::min<std::uint64_t>({room, left + 1, std::uint64_t{1} << 30}));
    const std::size_t used = out.size();
    std::size_t got = 0;
    bool ended = false, damaged = false;
    out.resize_and_overwrite(used + room, [&](char* data, std::size_t) {
        char* target = data + used;
        if (m_method == 0) {
            got = static_cast<std::size_t>(std::min<std::uint64_t>(room, m_data.size() - m_produced));
            std::memcpy(target, m_data.data() + m_produced, got);
            ended = m_produced + got == m_data.size();
        } else {
            z_stream& z = m_inflate->z;
            z.next_out = reinterpret_cast<Bytef*>(target);
            z.avail_out = static_cast<uInt>(room);
            while (z.avail_out != 0) {
                const int result = inflate(&z, Z_NO_FLUSH);
                if (result == Z_STREAM_END) {
                    ended = true;
                    break;
                }
                // Z_BUF_ERROR with input left over cannot happen; without, the data stops short.
                if (result != Z_OK) {
                    damaged = true;
                    break;
                }
            }
            got = room - z.avail_out;
        }
        return used + got;
    });
    if (damaged) return fail(" is damaged (its compressed data does not inflate)");
    m_running_crc = libdeflate_crc32(m_running_crc, out.data() + used, got);
    m_produced += got;
    if (m_produced > m_size) return fail(" inflates to more than its recorded size");
    if (!ended) return {};
    if (m_produced != m_size) return fail(" is damaged (its compressed data does not inflate)");
    if (m_running_crc != m_crc) return fail(" is damaged (checksum mismatch)");
    m_done = true;
    return {};
}

std::expected<std::optional<PartStream>, std::string> ZipReader::stream(std::string_view name) {
    auto located = locate(name);
    if (!located) return std::unexpected(located.error());
    if (!*located) return std::optional<PartStream>{};
    const Located& entry = **located;
    if (entry.size > m_budget)
        return std::unexpected("the workbook inflates to more than the allowed size (at part " + quoted(name) +
                               "); it may be a zip bomb");
    PartStream part;
    part.m_name = std::string(name);
    part.m_data = entry.data;
    part.m_crc = entry.crc;
    part.m_size = entry.size;
    part.m_method = entry.method;
    if (entry.method == ZIP_CM_STORE) {
        if (entry.data.size() != entry.size) return std::unexpected("the part " + quoted(name) + " is damaged (stored size differs)");
    } else {
        part.m_inflate = std::make_unique<PartStream::Inflate>();
        z_stream& z = part.m_inflate->z;
        // Raw deflate, as zip entries hold it.
        if (inflateInit2(&z, -15) != Z_OK) throw std::bad_alloc();
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entry.data.data()));
        z.avail_in = static_cast<uInt>(std::min<std::size_t>(entry.data.size(), 0xFFFFFFFFu));
    }
    part.m_budget = &m_budget;
    return std::optional<PartStream>(std::move(part));
}

std::expected<std::string, std::string> ZipReader::read(std::string_view name) {
    std::string out;
    if (auto read = read_into(name, out); !read) return std::unexpected(std::move(read.error()));
    return out;
}

std::expected<void, std::string> ZipReader::read_into(std::string_view name, std::string& out) {
    auto located = locate(name);
    if (!located) return std::unexpected(located.error());
    if (*located) {
        const Located& entry = **located;
        // The size comes from the archive's directory; the data may not exceed it.
        if (entry.size > m_budget)
            return std::unexpected("the workbook inflates to more than the allowed size (at part " + quoted(name) +
                                   "); it may be a zip bomb");
        if (entry.method == ZIP_CM_STORE) {
            out.assign(entry.data);
        } else {
            if (!m_inflater) m_inflater = Coders::shared().take_inflater();
            if (!m_inflater) return std::unexpected(std::string("out of memory"));
            std::size_t actual = 0;
            libdeflate_result result = LIBDEFLATE_BAD_DATA;
            // Inflated straight into the string: clearing it first would cost as much as inflating.
            out.resize_and_overwrite(entry.size, [&](char* data, std::size_t room) {
                result = libdeflate_deflate_decompress(m_inflater, entry.data.data(), entry.data.size(), data, room, &actual);
                return result == LIBDEFLATE_SUCCESS ? actual : 0;
            });
            if (result != LIBDEFLATE_SUCCESS || actual != entry.size)
                return std::unexpected("the part " + quoted(name) +
                                       (result == LIBDEFLATE_INSUFFICIENT_SPACE
                                            ? " inflates to more than its recorded size"
                                            : " is damaged (its compressed data does not inflate)"));
        }
        if (libdeflate_crc32(0, out.data(), out.size()) != entry.crc)
            return std::unexpected("the part " + quoted(name) + " is damaged (checksum mismatch)");
        m_budget -= entry.size;
        return {};
    }
    // Other compression methods: libzip inflates, and every byte counts against the budget.
    auto it = m_index.find(lower(name));
    zip_file_t* file = zip_fopen_index(m_zip, it->second, 0);
    if (!file) return std::unexpected("the part " + quoted(name) + " cannot be opened (" + zip_strerror(m_zip) + ")");
    out.clear();
    char buffer[1 << 16];
    while (true) {
        zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
        if (got < 0) {
            std::string message = zip_file_strerror(file);
            zip_fclose(file);
            return std::unexpected("the part " + quoted(name) + " is damaged (" + message + ")");
        }
        if (got == 0) break;
        if (static_cast<std::uint64_t>(got) > m_budget) {
            zip_fclose(file);
            return std::unexpected("the workbook inflates to more than the allowed size (at part " + quoted(name) +
                                   "); it may be a zip bomb");
        }
        m_budget -= static_cast<std::uint64_t>(got);
        out.append(buffer, static_cast<std::size_t>(got));
    }
    zip_fclose(file);
    return {};
}

std::optional<std::string> resolve_part_name(std::string_view source_part, std::string_view target) {
    std::string path(target);
    std::replace(path.begin(), path.end(), '\\', '/');
    // Relationship targets are URIs: decode %XX escapes.
    if (path.find('%') != std::string::npos) {
        std::string decoded;
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
                decoded += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += path[i];
            }
        }
        path = decoded;
    }
    std::string joined;
    if (!path.empty() && path.front() == '/') {
        joined = path.substr(1);
    } else {
        auto slash = source_part.rfind('/');
        joined = slash == std::string_view::npos ? path : std::string(source_part.substr(0, slash + 1)) + path;
    }
    std::vector<std::string> segments;
    std::size_t at = 0;
    while (at <= joined.size()) {
        std::size_t slash = joined.find('/', at);
        if (slash == std::string::npos) slash = joined.size();
        std::string segment = joined.substr(at, slash - at);
        if (segment == "..") {
            if (segments.empty()) return std::nullopt;
            segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(std::move(segment));
        }
        at = slash + 1;
    }
    if (segments.empty()) return std::nullopt;
    std::string name;
    for (const auto& segment : segments) {
        if (!name.empty()) name += '/';
        name += segment;
    }
    return name;
}

std::string rels_part_name(std::string_view part) {
    auto slash = part.rfind('/');
    if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
    return std::string(part.substr(0, slash + 1)) + "_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

// --- ZipWriter -----------------------------------------------------------------

namespace {

void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

constexpr std::uint64_t zip32_limit = 0xFFFFFFFFu;
// 1980-01-01 00:00, the earliest DOS time: the same bytes for the same workbook.
constexpr std::uint16_t dos_time = 0;
constexpr std::uint16_t dos_date = (0 << 9) | (1 << 5) | 1;

}  // namespace

namespace {

// Deflates into a buffer that may be larger than the result; stored when deflate does not help.
StoredEntry deflate_roomy(std::string_view bytes, int level) {
    StoredEntry entry;
    entry.size = bytes.size();
    entry.crc = libdeflate_crc32(0, bytes.data(), bytes.size());
    std::size_t written = 0;
    if (!bytes.empty()) {
        libdeflate_compressor* deflater = Coders::shared().take_deflater(level);
        if (!deflater) throw std::bad_alloc();
        const std::unique_ptr<libdeflate_compressor, std::function<void(libdeflate_compressor*)>> lease(
            deflater, [level](libdeflate_compressor* kept) { Coders::shared().give_back(kept, level); });
        // Workbook XML shrinks five times or more, so a quarter of its size is
        // room enough and saves memory on big sheets; only when that does not
        // fit is the worst case allowed for.
        for (std::size_t room : {bytes.size() / 4, libdeflate_deflate_compress_bound(deflater, bytes.size())}) {
            entry.data.resize_and_overwrite(room, [](char*, std::size_t size) { return size; });
            written = libdeflate_deflate_compress(deflater, bytes.data(), bytes.size(), entry.data.data(), room);
            if (written != 0) break;
        }
    }
    if (written != 0 && written < bytes.size()) {
        entry.method = 8;
        entry.data.resize(written);
    } else {
        entry.method = 0;
        entry.data.clear();
    }
    return entry;
}

}  // namespace

StoredEntry deflate_part(std::string_view bytes, int level) {
    StoredEntry entry = deflate_roomy(bytes, level);
    if (entry.method == 0) entry.data.assign(bytes);
    entry.data.shrink_to_fit();
    return entry;
}

StoredEntry deflate_part(std::string&& bytes, int level) {
    StoredEntry entry = deflate_roomy(bytes, level);
    if (entry.method == 0) {
        entry.data = std::move(bytes);
        return entry;
    }
    // The XML goes before the compressed bytes move into a buffer of their own
    // size, so that the two copies and the XML are never held together.
    std::string().swap(bytes);
    entry.data.shrink_to_fit();
    return entry;
}

namespace {

// The thread that deflates the chunks of big parts while their producers go
// on making the next: one for the process, started with the first chunk and
// kept, where a thread started per chunk cost a thread's start-up and a fresh
// heap's pages every megabyte. Chunks of several parts (of several workbooks
// written at once) take turns on it.
class DeflateThread {
public:
    // Never destroyed: at exit the system ends the thread waiting here, where
    // joining it from a static destructor would depend on the order of exit.
    static DeflateThread& shared() {
        static DeflateThread* thread = new DeflateThread;
        return *thread;
    }

    // Runs `job` on the thread; the future rethrows what it threw. Throws
    // std::system_error when no thread can be started.
    std::future<void> run(std::function<void()> job) {
        std::packaged_task<void()> task(std::move(job));
        std::future<void> done = task.get_future();
        {
            std::lock_guard lock(m_mutex);
            if (!m_thread.joinable()) m_thread = std::thread([this] { work(); });
            m_jobs.push_back(std::move(task));
        }
        m_wake.notify_one();
        return done;
    }

private:
    void work() {
        while (true) {
            std::packaged_task<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_jobs.empty(); });
                task = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<void()>> m_jobs;
    std::thread m_thread;
};

// Spare chunk buffers, handed from one part to the next: each holds a chunk
// and a quarter, and a fresh one costs a page fault every few kilobytes.
class ChunkBuffers {
public:
    static ChunkBuffers& shared() {
        static ChunkBuffers buffers;
        return buffers;
    }

    std::string take() {
        std::string buffer;
        {
            std::lock_guard lock(m_mutex);
            if (!m_spare.empty()) {
                buffer = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        buffer.clear();
        if (buffer.capacity() < room) buffer.reserve(room);
        return buffer;
    }

    void give_back(std::string&& buffer) {
        if (buffer.capacity() < room) return;
        std::lock_guard lock(m_mutex);
        // Those of two parts being written on two threads at once (each
        // part's one filling, and a text and its deflated run for each chunk
        // waiting): more would only hold memory.
        if (m_spare.size() < 4 * (PartDeflater::max_pending + 1)) m_spare.push_back(std::move(buffer));
    }

    static constexpr std::size_t room = PartDeflater::chunk_bytes + PartDeflater::chunk_bytes / 4;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_spare;
};

}  // namespace

struct PartDeflater::Stream {
    z_stream z{};
    ~Stream() { deflateEnd(&z); }
};

namespace {

// The compressed bytes go into pieces of a fixed size: a growing buffer would
// hold its old and new copies at once each time it grew.
void append_to_pieces(std::vector<std::string>& pieces, std::string_view bytes) {
    constexpr std::size_t piece_bytes = std::size_t{256} << 10;
    while (!bytes.empty()) {
        if (pieces.empty() || pieces.back().size() == piece_bytes) pieces.emplace_back().reserve(piece_bytes);
        std::string& piece = pieces.back();
        const std::size_t taken = std::min(bytes.size(), piece_bytes - piece.size());
        piece.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
    }
}

}  // namespace

PartDeflater::PartDeflater(int level, int streamed_level)
    : m_level(level), m_streamed_level(streamed_level), m_buffer(ChunkBuffers::shared().take()) {}

PartDeflater::~PartDeflater() {
    // The chunks' jobs use the deflater's members.
    for (Pending& pending : m_pending) {
        if (pending.job.valid()) pending.job.wait();
        ChunkBuffers::shared().give_back(std::move(pending.text));
        ChunkBuffers::shared().give_back(std::move(pending.deflated));
    }
    ChunkBuffers::shared().give_back(std::move(m_buffer));
}

void PartDeflater::start_streams() {
    if (m_thread_stream) return;
    // zlib allocates its state when a stream starts: here, on the producer's
    // thread, so that it comes from this thread's heap rather than from one
    // the deflating thread would set up and keep.
    auto start = [this] {
        auto stream = std::make_unique<Stream>();
        // Raw deflate (no zlib header), as zip entries hold it.
        if (deflateInit2(&stream->z, std::clamp(m_streamed_level, 1, 9), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::bad_alloc();
        }
        return stream;
    };
    m_own_stream = start();
    m_thread_stream = start();
    m_entry.method = 8;
}

void PartDeflater::deflate_run(Stream& stream, std::string_view text, std::string& out, bool last) {
    z_stream& z = stream.z;
    // Each run starts afresh, so that any thread may deflate any chunk; a
    // chunk's run finds its matches within the chunk, costing a few bytes a megabyte.
    deflateReset(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    out.clear();
    // Left unfilled: deflate writes the bytes, and the rest is cut off below.
    const std::size_t room = deflateBound(&z, static_cast<uLong>(text.size())) + 16;
    std::size_t used = 0;
    while (true) {
        if (out.size() - used < room / 4 || out.size() == 0)
            out.resize_and_overwrite(used + room, [](char*, std::size_t size) { return size; });
        z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        z.avail_out = static_cast<uInt>(out.size() - used);
        const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        used = out.size() - z.avail_out;
        if (result == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
        if (last ? result == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) break;
    }
    out.resize(used);
}

void PartDeflater::take_oldest() {
    Pending& oldest = m_pending.front();
    if (oldest.job.valid()) oldest.job.get();  // rethrows what deflating the chunk threw
    append_to_pieces(m_entry.pieces, oldest.deflated);
    ChunkBuffers::shared().give_back(std::move(oldest.text));
    ChunkBuffers::shared().give_back(std::move(oldest.deflated));
    m_pending.pop_front();
}

void PartDeflater::take_all() {
    while (!m_pending.empty()) take_oldest();
}

void PartDeflater::hand_over() {
    start_streams();
    // The check value and size are the producer's, taken in order.
    m_entry.crc = libdeflate_crc32(m_entry.crc, m_buffer.data(), m_buffer.size());
    m_entry.size += m_buffer.size();
    // The chunks done so far, the producer's own among them, go into the entry in order.
    while (!m_pending.empty() && (!m_pending.front().job.valid() ||
                                  m_pending.front().job.wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
        take_oldest();
    }
    // The deque never moves its elements as it grows at the back, so a job
    // may hold on to its chunk.
    Pending& pending = m_pending.emplace_back();
    pending.deflated = ChunkBuffers::shared().take();
    if (m_pending.size() > max_pending) {
        // The deflating thread is behind: deflated here rather than waited for.
        deflate_run(*m_own_stream, m_buffer, pending.deflated, false);
        m_buffer.clear();
        return;
    }
    pending.text.swap(m_buffer);
    m_buffer = ChunkBuffers::shared().take();
    try {
        pending.job = DeflateThread::shared().run(
            [this, &pending] { deflate_run(*m_thread_stream, pending.text, pending.deflated, false); });
    } catch (const std::system_error&) {
        // No thread to be had: deflated here.
        deflate_run(*m_own_stream, pending.text, pending.deflated, false);
    }
}

StoredEntry PartDeflater::finish() {
    if (!m_thread_stream) {
        // Never outgrew one chunk: deflated in one go, the buffer kept for the next part.
        StoredEntry entry = deflate_part(std::string_view(m_buffer), m_level);
        m_buffer.clear();
        return entry;
    }
    m_entry.crc = libdeflate_crc32(m_entry.crc, m_buffer.data(), m_buffer.size());
    m_entry.size += m_buffer.size();
    Pending& last = m_pending.emplace_back();
    deflate_run(*m_own_stream, m_buffer, last.deflated, true);
    m_buffer.clear();
    take_all();
    m_own_stream.reset();
    m_thread_stream.reset();
    if (!m_entry.pieces.empty()) m_entry.pieces.back().shrink_to_fit();
    return std::move(m_entry);
}

void ZipWriter::reserve(std::size_t bytes) { reserve_big_buffer(m_out, bytes); }

void ZipWriter::add(std::string_view name, std::string_view bytes, int level) {
    add_stored(name, deflate_part(bytes, level));
}

void ZipWriter::add_stored(std::string_view name, const StoredEntry& stored) {
    Entry entry;
    entry.name = std::string(name);
    entry.size = stored.size;
    entry.crc = stored.crc;
    entry.method = stored.method;
    entry.compressed = stored.compressed_size();
    entry.offset = m_out.size();
    const bool zip64 = entry.size >= zip32_limit || entry.compressed >= zip32_limit;
    entry.zip64 = zip64;
    local_header(m_out, entry, zip64);
    m_out.append(stored.data);
    for (const auto& piece : stored.pieces) m_out.append(piece);
    m_entries.push_back(std::move(entry));
}

void ZipWriter::local_header(std::string& out, const Entry& entry, bool zip64) {
    put32(out, 0x04034b50);
    put16(out, zip64 ? 45 : 20);
    put16(out, 0x0800);  // names are UTF-8
    put16(out, entry.method);
    put16(out, dos_time);
    put16(out, dos_date);
    put32(out, entry.crc);
    put32(out, zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(entry.compressed));
    put32(out, zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(entry.size));
    put16(out, static_cast<std::uint16_t>(entry.name.size()));
    put16(out, zip64 ? 20 : 0);
    out += entry.name;
    if (zip64) {
        put16(out, 0x0001);
        put16(out, 16);
        put64(out, entry.size);
        put64(out, entry.compressed);
    }
}

std::string ZipWriter::finish() {
    std::uint64_t directory_offset = m_out.size();
    for (const auto& e : m_entries) {
        bool big_size = e.zip64;
        bool big_offset = e.offset >= zip32_limit;
        std::uint16_t extra = (big_size ? 16 : 0) + (big_offset ? 8 : 0);
        put32(m_out, 0x02014b50);
        put16(m_out, (big_size || big_offset) ? 45 : 20);
        put16(m_out, (big_size || big_offset) ? 45 : 20);
        put16(m_out, 0x0800);
        put16(m_out, e.method);
        put16(m_out, dos_time);
        put16(m_out, dos_date);
        put32(m_out, e.crc);
        put32(m_out, big_size ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.compressed));
        put32(m_out, big_size ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.size));
        put16(m_out, static_cast<std::uint16_t>(e.name.size()));
        put16(m_out, extra ? static_cast<std::uint16_t>(extra + 4) : 0);
        put16(m_out, 0);  // comment
        put16(m_out, 0);  // disk
        put16(m_out, 0);  // internal attributes
        put32(m_out, 0);  // external attributes
        put32(m_out, big_offset ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.offset));
        m_out += e.name;
        if (extra) {
            put16(m_out, 0x0001);
            put16(m_out, extra);
            if (big_size) {
                put64(m_out, e.size);
                put64(m_out, e.compressed);
            }
            if (big_offset) put64(m_out, e.offset);
        }
    }
    std::uint64_t directory_size = m_out.size() - directory_offset;
    bool zip64 = m_entries.size() >= 0xFFFF || directory_offset >= zip32_limit || directory_size >= zip32_limit;
    if (zip64) {
        std::uint64_t record_offset = m_out.size();
        put32(m_out, 0x06064b50);
        put64(m_out, 44);
        put16(m_out, 45);
        put16(m_out, 45);
        put32(m_out, 0);
        put32(m_out, 0);
        put64(m_out, m_entries.size());
        put64(m_out, m_entries.size());
        put64(m_out, directory_size);
        put64(m_out, directory_offset);
        put32(m_out, 0x07064b50);
        put32(m_out, 0);
        put64(m_out, record_offset);
        put32(m_out, 1);
    }
    put32(m_out, 0x06054b50);
    put16(m_out, 0);
    put16(m_out, 0);
    put16(m_out, zip64 ? 0xFFFF : static_cast<std::uint16_t>(m_entries.size()));
    put16(m_out, zip64 ? 0xFFFF : static_cast<std::uint16_t>(m_entries.size()));
    put32(m_out, zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(directory_size));
    put32(m_out, zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(directory_offset));
    put16(m_out, 0);
    m_entries.clear();
    return std::move(m_out);
}

}  // namespace xlsx::detail
