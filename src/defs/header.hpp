#pragma once
// Per-sheet parameters of the rule-based modes.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace talvorlib::defs::header {

struct SheetParam {
    // What these two mean is fixed by the configuration holding the parameter;
    // every holder starts from 2 and 1, so that is the default here too.
    std::uint32_t begin_index = 2;
    std::uint32_t count = 1;
    // Empty when unset.
    std::string primary_key;

    // A copy with primary_key replaced.
    SheetParam with_primary_key(std::string_view key) const {
        SheetParam copy = *this;
        copy.primary_key = std::string(key);
        return copy;
    }

    // "begin=2, count=1, primary_key="
    std::string display() const;
    // SheetParam { begin_index: 2, count: 1, primary_key: "" }
    std::string debug() const;

    bool operator==(const SheetParam&) const = default;
};

}  // namespace talvorlib::defs::header

template <>
struct fmt::formatter<talvorlib::defs::header::SheetParam> : fmt::formatter<std::string_view> {
    auto format(const talvorlib::defs::header::SheetParam& value, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(value.display(), ctx);
    }
};
