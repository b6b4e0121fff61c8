#pragma once
// Reading the zip package of a workbook, bounded: every byte inflated counts
// against a budget, so a small file cannot make the reader use unbounded
// memory. Internal to the xlsx library.

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <xlsx/error.hpp>

struct zip;
struct libdeflate_decompressor;

namespace xlsx::detail {

// A zip entry's data as stored: copied into a new archive without inflating
// and deflating it again.
struct StoredEntry {
    std::string data;        // compressed bytes
    // More compressed bytes, after `data`: a part deflated as it was produced
    // keeps them in pieces, which are never copied into one growing buffer.
    std::vector<std::string> pieces;
    std::uint32_t crc = 0;   // of the inflated bytes
    std::uint64_t size = 0;  // inflated size
    std::uint16_t method = 8;  // 0 stored, 8 deflated

    std::uint64_t compressed_size() const {
        std::uint64_t total = data.size();
        for (const auto& piece : pieces) total += piece.size();
        return total;
    }
};

// Sheet parts up to this size are inflated whole; bigger ones a window of
// this size at a time. Tests lower it to read small sheets in pieces.
inline std::size_t sheet_window_bytes = std::size_t{1} << 20;
// Where the system lets a program give back the pages of a buffer (Linux),
// bigger sheet parts up to this size are inflated whole all the same, and the
// pages of what has been read are given back, a huge page at a time, once
// sheet_window_bytes more have been read. Tests set it to 0 to read window by window.
inline std::size_t sheet_whole_bytes = std::size_t{256} << 20;

// A part inflated a piece at a time, so that a big part never has to exist
// whole. It reads the archive's bytes in place: it may not outlive its
// ZipReader (nor see it moved), and no other part may be read while it is in use.
class PartStream {
public:
    PartStream(PartStream&&) noexcept;
    PartStream& operator=(PartStream&&) noexcept;
    ~PartStream();

    // The inflated size the archive records, which the part must match.
    std::uint64_t size() const { return m_size; }
    bool done() const { return m_done; }
    // Appends up to `room` more bytes of the part to `out`. Past the last byte
    // the size and checksum are checked and done() turns true; a damaged part
    // is an error.
    std::expected<void, std::string> read_into(std::string& out, std::size_t room);

private:
    friend class ZipReader;
    PartStream() = default;
    std::expected<void, std::string> fail(std::string_view what);

    std::string m_name;
    std::string_view m_data;  // as stored
    std::uint32_t m_crc = 0;  // as recorded
    std::uint32_t m_running_crc = 0;
    std::uint64_t m_size = 0;
    std::uint64_t m_produced = 0;
    std::uint16_t m_method = 8;
    bool m_done = false;
    std::uint64_t* m_budget = nullptr;  // the reader's, charged the whole size at the first read
    struct Inflate;
    std::unique_ptr<Inflate> m_inflate;
};

class ZipReader {
public:
    static std::expected<ZipReader, std::string> open(std::string bytes, std::uint64_t budget);
    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    // Part names in archive order, without a leading '/'.
    const std::vector<std::string>& names() const { return m_names; }
    // The stored name of a part, looked up without regard to letter case.
    std::optional<std::string> find(std::string_view name) const;
    // Inflates a part; fails when it is damaged or the budget runs out.
    std::expected<std::string, std::string> read(std::string_view name);
    // The same into `out`, replacing what it held: a buffer with room enough
    // is filled without allocating.
    std::expected<void, std::string> read_into(std::string_view name, std::string& out);
    // The part to be inflated a piece at a time; nothing when it uses a method
    // other than stored or deflated (then read() it). Its whole size counts
    // against the budget once it is first read from.
    std::expected<std::optional<PartStream>, std::string> stream(std::string_view name);
    // The part's data as stored, for copying; nothing when it uses a method
    // other than stored or deflated (then read() it).
    std::expected<std::optional<StoredEntry>, std::string> read_stored(std::string_view name);

private:
    // A part found in the central directory of an archive read without libzip.
    struct Entry {
        std::string name;
        std::uint64_t data_offset = 0;  // where its compressed bytes begin
        std::uint64_t compressed = 0;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        std::uint16_t method = 8;
    };
    // A part's compressed bytes, valid until the next locate().
    struct Located {
        std::string_view data;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        std::uint16_t method = 8;
    };
    static std::optional<std::vector<Entry>> plain_directory(std::string_view archive);
    // Nothing when the part uses a method other than stored or deflated.
    std::expected<std::optional<Located>, std::string> locate(std::string_view name);

    ZipReader() = default;
    std::unique_ptr<std::string> m_bytes;  // the archive, read in place
    zip* m_zip = nullptr;                  // only for archives plain_directory() leaves to libzip
    std::vector<Entry> m_entries;          // otherwise
    std::string m_scratch;                 // libzip's copy of the part being read
    std::vector<std::string> m_names;
    std::unordered_map<std::string, std::uint64_t> m_index;  // lower-case name -> entry (libzip's or m_entries')
    std::uint64_t m_budget = 0;
    libdeflate_decompressor* m_inflater = nullptr;  // taken from the shared pool on first need, given back when done
};

// Resolves a relationship target against the folder of its source part:
// relative, absolute ("/xl/...") and backslashed targets. Nothing when the
// target leaves the package.
std::optional<std::string> resolve_part_name(std::string_view source_part, std::string_view target);
// "xl/_rels/workbook.xml.rels" for "xl/workbook.xml".
std::string rels_part_name(std::string_view part);

// Deflates a part for ZipWriter::add_stored (stored as is when deflate does not help).
StoredEntry deflate_part(std::string_view bytes, int level);
// The same, releasing `bytes` as soon as they are deflated: for a big sheet's XML.
StoredEntry deflate_part(std::string&& bytes, int level);

// Deflates a part that is produced in pieces, so that a big sheet's XML never
// exists whole: the producer appends to buffer() and calls flush() now and then
// (it flushes once the buffer holds chunk_bytes). A part that never outgrows
// one chunk is deflated at once by deflate_part, the fast path; a bigger one
// goes through zlib, a chunk at a time: each chunk is a run of deflate blocks
// ending on a byte (zlib's sync flush), so the chunks' runs follow one another
// as one stream whichever thread deflated them.
class PartDeflater {
public:
    static constexpr std::size_t chunk_bytes = std::size_t{1} << 20;
    // Chunks handed over and not yet deflated, at most.
    static constexpr std::size_t max_pending = 3;

    // `level` for a part of one chunk, `streamed_level` once it outgrows one
    // (as ZipWriter's callers do, a big part at the fastest level).
    explicit PartDeflater(int level) : PartDeflater(level, level) {}
    PartDeflater(int level, int streamed_level);
    PartDeflater(const PartDeflater&) = delete;
    PartDeflater& operator=(const PartDeflater&) = delete;
    ~PartDeflater();

    // The same string for the deflater's whole life: callers may keep a reference.
    std::string& buffer() { return m_buffer; }
    // Hands the buffer on to be deflated when it holds a chunk or more. The
    // chunk is deflated on the deflating thread while the caller produces the
    // next; a few chunks may wait their turn there, and when that many wait
    // the caller deflates the chunk itself rather than stand idle, so both
    // cores work when the producer is the quicker (a table of strings written
    // after the sheets).
    void flush() {
        if (m_buffer.size() >= chunk_bytes) hand_over();
    }
    // The whole part, deflated; the deflater is spent.
    StoredEntry finish();

private:
    struct Stream;
    // A chunk handed over: its text and, once deflated, its run of blocks.
    struct Pending {
        std::string text;
        std::string deflated;
        std::future<void> job;  // none when deflated by the producer
    };

    void hand_over();
    void start_streams();
    // Puts the oldest chunk's run into the entry once it is deflated.
    void take_oldest();
    void take_all();
    // Deflates `text` on `stream` into `out` as a run of blocks ending on a
    // byte, or the stream's end when `last`.
    static void deflate_run(Stream& stream, std::string_view text, std::string& out, bool last);

    int m_level;
    int m_streamed_level;
    std::string m_buffer;
    std::deque<Pending> m_pending;  // oldest first
    StoredEntry m_entry;
    // zlib's states, once the part outgrows one chunk: one for the deflating
    // thread's jobs (they run one after another), one for the producer.
    std::unique_ptr<Stream> m_thread_stream, m_own_stream;
};

// Writes a zip archive to memory: deflated entries, zip64 records only when
// an entry needs them.
class ZipWriter {
public:
    // Room for an archive of about this many bytes, so it is not copied as it grows.
    void reserve(std::size_t bytes);
    void add(std::string_view name, std::string_view bytes, int level = 6);
    void add_stored(std::string_view name, const StoredEntry& entry);
    // The finished archive.
    std::string finish();

private:
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t compressed = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
        std::uint16_t method = 8;
        bool zip64 = false;  // sizes in a zip64 extra field
    };
    static void local_header(std::string& out, const Entry& entry, bool zip64);
    std::string m_out;
    std::vector<Entry> m_entries;
};

}  // namespace xlsx::detail
