#pragma once
// What the system said about a file that failed to open, read or write, as
// an error kind. One of the layer's platform files: Windows tells a file held
// by another program (a sharing violation) only through its last error.

#include <xlsx/error.hpp>

namespace xlsx::detail {

// Called right after the failing call, before anything else can change
// errno or the last error: Missing, Locked, AccessDenied, NoSpace, or
// `otherwise` for any other cause.
ErrorKind last_system_error_kind(ErrorKind otherwise);

}  // namespace xlsx::detail
