#pragma once
// What the central area of the window shows. The mode list and the menu send
// these through the page channel; MyApp reacts to them one per frame.

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvorlib::defs::config {

enum class PageID : std::uint8_t {
    Welcome = 0,
    MultiToSingleBook = 1,
    MultiToSingleSheet = 2,
    TableToSingleRow = 3,
    AdvancedExtract = 4,
    DataMask = 5,
    ListToTable = 6,
    Setting = 7,
    Sponsor = 8,
    Help = 9,
    About = 10,
};

// The variant name, used in log lines ("select function: TableToSingleRow").
std::string_view page_name(PageID page);

// Pages 1 to 6 are modes with a wizard; the rest are information pages.
bool is_mode_page(PageID page);

// The page with this one-byte value, if there is one.
std::optional<PageID> page_from_value(std::uint8_t value);

} // namespace talvorlib::defs::config
