#pragma once
// The check every engine makes before it reads anything: the output must not
// be one of its inputs.

#include <filesystem>
#include <span>

#include "defs/error.hpp"

namespace talvorlib::logic::common {

// Refuses an output path that names one of the sources (after resolving "..",
// symbolic links and hard links): the run would overwrite its own input.
defs::error::Result<void> refuse_output_among_sources(std::span<const std::filesystem::path> sources,
                                                      const std::filesystem::path& output);

}  // namespace talvorlib::logic::common
