/*
 * Replaces a file whole: the bytes go to a temporary file named after the target with the process
 * id appended, which is then renamed over the target. A failure removes the temporary file and
 * returns a message naming the path.
 */
#include "core_utils/atomic_file.hpp"

#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "core_utils/utf8_path.hpp"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace core_utils::atomic_file {

namespace fs = std::filesystem;
using utf8_path::from_utf8;
using utf8_path::to_utf8;

std::expected<void, std::string> write_whole(const fs::path& file, std::string_view bytes) {
    std::error_code error;
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path(), error);
        if (error) return std::unexpected(fmt::format("cannot create {}: {}", to_utf8(file.parent_path()), error.message()));
    }
    // The process id keeps two programs writing the same file from sharing a
    // temporary file.
    fs::path temporary = file;
#ifdef _WIN32
    // Appends to the file name itself, so notes.txt becomes notes.txt.tmp-4242 for process 4242.
    temporary += from_utf8(fmt::format(".tmp-{}", _getpid()));
#else
    temporary += from_utf8(fmt::format(".tmp-{}", ::getpid()));
#endif
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushing before the state check lets a failed write show up in out here rather than only
        // at close.
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temporary, error);
            return std::unexpected(fmt::format("cannot write {}", to_utf8(temporary)));
        }
    }
    fs::rename(temporary, file, error);
    if (error) {
        // A separate error code keeps the rename's error intact for the message below.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return std::unexpected(fmt::format("cannot replace {}: {}", to_utf8(file), error.message()));
    }
    return {};
}

}  // namespace core_utils::atomic_file
