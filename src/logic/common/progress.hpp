#pragma once
// How an engine tells its caller how far it got, file by file.

#include <cstddef>
#include <functional>

namespace talvorlib::logic::common {

// Called after each source is done, and once with 0 before the first.
using Progress = std::function<void(std::size_t done, std::size_t total)>;

}  // namespace talvorlib::logic::common
