// compression_floor IN.xlsx... [-- OUT.xlsx...]
//
// The least CPU time a job over these workbooks can take: inflating every
// part of the inputs, plus deflating every part of the outputs at the level
// the workbook layer writes it (level 1 for sheets and for any part over
// 1 MiB, 6 for the rest; zlib for a part streamed in chunks, libdeflate for
// one deflated whole, as the writer does). Reading the zip directories and
// the file bytes is left out, and so are the first touches of the output
// buffers: only the work on the bytes counts. Each half is timed three times
// and the fastest kept, on this thread's CPU clock.
//
// Prints one line: "inflate <s> deflate <s> floor <s> inflated <bytes> deflated <bytes>".

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t chunk_bytes = std::size_t{1} << 20;

struct Part {
    std::string name;
    int method = 0;           // 0 stored, 8 deflated
    std::string compressed;   // as the archive holds it
    std::string bytes;        // inflated (outputs only)
    std::size_t size = 0;     // inflated size
};

double thread_cpu() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string read_entry(zip_t* archive, zip_uint64_t index, zip_flags_t flags, std::size_t size) {
    std::string bytes(size, '\0');
    zip_file_t* file = zip_fopen_index(archive, index, flags);
    if (file == nullptr) throw std::runtime_error(zip_strerror(archive));
    const zip_int64_t got = zip_fread(file, bytes.data(), size);
    zip_fclose(file);
    if (got < 0 || static_cast<std::size_t>(got) != size) throw std::runtime_error("short read");
    return bytes;
}

std::vector<Part> parts_of(const char* path, bool inflated) {
    int error = 0;
    zip_t* archive = zip_open(path, ZIP_RDONLY, &error);
    if (archive == nullptr) throw std::runtime_error(std::string("cannot open ") + path);
    std::vector<Part> parts;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
        Part part;
        part.name = stat.name;
        part.method = stat.comp_method == ZIP_CM_DEFLATE ? 8 : 0;
        part.size = stat.size;
        if (inflated) {
            part.bytes = read_entry(archive, static_cast<zip_uint64_t>(i), 0, stat.size);
        } else if (part.method == 8) {
            part.compressed = read_entry(archive, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED, stat.comp_size);
        }
        parts.push_back(std::move(part));
    }
    zip_close(archive);
    return parts;
}

double inflate_all(const std::vector<Part>& parts) {
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    // Room for the largest part, touched before the clock starts: the floor is
    // the inflating, not the page faults of a fresh buffer (which cost as much
    // again on a virtual machine).
    std::size_t largest = 0;
    for (const Part& part : parts) largest = std::max(largest, part.size);
    std::string out(largest, '\0');
    const double start = thread_cpu();
    for (const Part& part : parts) {
        if (part.method != 8) continue;
        if (libdeflate_deflate_decompress(inflater, part.compressed.data(), part.compressed.size(), out.data(),
                                          part.size, nullptr) != LIBDEFLATE_SUCCESS) {
            throw std::runtime_error("bad deflate data in " + part.name);
        }
    }
    const double seconds = thread_cpu() - start;
    libdeflate_free_decompressor(inflater);
    return seconds;
}

bool is_sheet(std::string_view name) { return name.starts_with("xl/worksheets/") && name.ends_with(".xml"); }

std::size_t zlib_deflate(const std::string& bytes, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
    std::string out(256 << 10, '\0');
    std::size_t total = 0;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        result = deflate(&z, Z_FINISH);
        total += out.size() - z.avail_out;
    }
    deflateEnd(&z);
    return total;
}

double deflate_all(const std::vector<Part>& parts, std::size_t& deflated) {
    libdeflate_compressor* by_level[13] = {};
    // As for inflating: the output's room is touched before the clock starts.
    std::string out(2 * chunk_bytes, '\0');
    deflated = 0;
    const double start = thread_cpu();
    for (const Part& part : parts) {
        const int level = is_sheet(part.name) || part.bytes.size() > chunk_bytes ? 1 : 6;
        if (part.bytes.size() > chunk_bytes) {
            deflated += zlib_deflate(part.bytes, level);
            continue;
        }
        if (!by_level[level]) by_level[level] = libdeflate_alloc_compressor(level);
        const std::size_t bound = libdeflate_deflate_compress_bound(by_level[level], part.bytes.size());
        if (out.size() < bound) out.resize(bound);
        deflated += libdeflate_deflate_compress(by_level[level], part.bytes.data(), part.bytes.size(), out.data(),
                                                out.size());
    }
    const double seconds = thread_cpu() - start;
    for (auto* compressor : by_level)
        if (compressor) libdeflate_free_compressor(compressor);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Part> inputs, outputs;
    try {
        bool written = false;
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--") == 0) {
                written = true;
                continue;
            }
            auto parts = parts_of(argv[i], written);
            auto& into = written ? outputs : inputs;
            std::move(parts.begin(), parts.end(), std::back_inserter(into));
        }
        if (inputs.empty() && outputs.empty()) {
            std::fprintf(stderr, "usage: compression_floor IN.xlsx... [-- OUT.xlsx...]\n");
            return 2;
        }
        double inflate = 1e9, deflate = 1e9;
        std::size_t deflated = 0;
        for (int round = 0; round < 3; ++round) {
            inflate = std::min(inflate, inflate_all(inputs));
            deflate = std::min(deflate, deflate_all(outputs, deflated));
        }
        std::size_t inflated = 0;
        for (const Part& part : inputs) inflated += part.size;
        std::printf("inflate %.4f deflate %.4f floor %.4f inflated %zu deflated %zu\n", inflate, deflate,
                    inflate + deflate, inflated, deflated);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "compression_floor: %s\n", error.what());
        return 1;
    }
    return 0;
}
