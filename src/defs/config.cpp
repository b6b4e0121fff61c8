/*
 * Maps page ids to their log names, tells mode pages from information pages, and turns a stored
 * byte back into a page id.
 */
#include "defs/config.hpp"

namespace talvorlib::defs::config {

std::string_view page_name(PageID page) {
    switch (page) {
    case PageID::Welcome: return "Welcome";
    case PageID::MultiToSingleBook: return "MultiToSingleBook";
    case PageID::MultiToSingleSheet: return "MultiToSingleSheet";
    case PageID::TableToSingleRow: return "TableToSingleRow";
    case PageID::AdvancedExtract: return "AdvancedExtract";
    case PageID::DataMask: return "DataMask";
    case PageID::ListToTable: return "ListToTable";
    case PageID::Setting: return "Setting";
    case PageID::Sponsor: return "Sponsor";
    case PageID::Help: return "Help";
    case PageID::About: return "About";
    }
    // Reached only for a value outside the enum, such as a cast from a stray byte.
    return "Unknown";
}

bool is_mode_page(PageID page) {
    const auto value = static_cast<std::uint8_t>(page);
    // Relies on the enum's numbering, where the six modes hold 1 to 6; adding a mode means
    // changing this range.
    return value >= 1 && value <= 6;
}

std::optional<PageID> page_from_value(std::uint8_t value) {
    // About is the highest value, so 11 and above give nullopt; 0 to 10 all name a page because
    // the values have no gaps.
    if (value > static_cast<std::uint8_t>(PageID::About)) {
        return std::nullopt;
    }
    return static_cast<PageID>(value);
}

} // namespace talvorlib::defs::config
