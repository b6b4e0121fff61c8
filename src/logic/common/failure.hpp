#pragma once
// A failed workbook-layer call as the engines' error report.

#include <expected>

#include <xlsx/workbook.hpp>

#include "defs/error.hpp"

namespace talvorlib::logic::common {

template <class T>
std::unexpected<defs::error::Report> failure(const std::expected<T, xlsx::Error>& result) {
    return std::unexpected(defs::error::Report(result.error()));
}

}  // namespace talvorlib::logic::common
