/*
 * Maps a page to the context its wizard starts from. Conversion pages get their mode's alternative
 * with nothing chosen yet; every other page gets None.
 */
#include "logic/config.hpp"

namespace talvorlib::logic::config {

AppConfig AppConfig::from(defs::config::PageID page) {
    using defs::config::PageID;
    switch (page) {
    case PageID::MultiToSingleBook: return AppConfig(MultiToSingleBook{});
    case PageID::MultiToSingleSheet: return AppConfig(MultiToSingleSheet{});
    case PageID::TableToSingleRow: return AppConfig(TableToSingleRow{});
    case PageID::AdvancedExtract: return AppConfig(AdvancedExtract{});
    // The ListToTable page runs the text-to-table mode, so it gets that mode's Input.
    case PageID::ListToTable: return AppConfig(TextToTable{});
    case PageID::DataMask: return AppConfig(DataMask{});
    case PageID::Welcome:
    case PageID::Setting:
    case PageID::Sponsor:
    case PageID::Help:
    case PageID::About: break;
    }
    // Reached by every page without a conversion, and by any value the switch does not list.
    return AppConfig(None{});
}

}  // namespace talvorlib::logic::config
