#include "logic/common/output_guard.hpp"

#include <system_error>

#include <fmt/format.h>

#include "logic/common/failure.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::logic::common {

namespace {

namespace fs = std::filesystem;
using defs::error::Report;
using utils::xlsx::path::to_utf8;

// The path with every existing part resolved; the plain absolute form when
// even that fails, so that the comparison still has something to compare.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) return path.lexically_normal();
    // Made absolute first: a relative path none of whose parts exists yet
    // would otherwise come back relative, and never equal the same file named absolutely.
    fs::path canonical = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
}

bool same_file(const fs::path& a, const fs::path& resolved_a, const fs::path& b) {
    std::error_code error;
    // Hard links and (on Windows) letter-case variants only show as the same file here.
    if (fs::equivalent(a, b, error) && !error) return true;
    return resolved(b) == resolved_a;
}

}  // namespace

defs::error::Result<void> refuse_output_among_sources(std::span<const fs::path> sources, const fs::path& output) {
    const fs::path output_resolved = resolved(output);
    for (const auto& source : sources) {
        if (same_file(output, output_resolved, source)) {
            return std::unexpected(Report(Failure{
                FailureKind::OutputAmongInputs, output, {},
                fmt::format("the output file is one of the input files: {} would overwrite the input {}",
                            to_utf8(output), to_utf8(source))}));
        }
    }
    return {};
}

}  // namespace talvorlib::logic::common
