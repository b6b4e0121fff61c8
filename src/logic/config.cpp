#include "logic/config.hpp"

#include <utility>

#include "logic/preview/table_data.hpp"

namespace talvorlib::logic::config {

AppConfig AppConfig::from(defs::config::PageID page) {
    using defs::config::PageID;
    switch (page) {
    case PageID::MultiToSingleBook: return AppConfig(MultiToSingleBook{});
    case PageID::MultiToSingleSheet: return AppConfig(MultiToSingleSheet{});
    case PageID::TableToSingleRow: {
        TableToSingleRow config;
        preview::apply_preview_settings(config.table);
        return AppConfig(std::move(config));
    }
    case PageID::AdvancedExtract: {
        AdvancedExtract config;
        preview::apply_preview_settings(config.table);
        return AppConfig(std::move(config));
    }
    case PageID::ListToTable: return AppConfig(TextToTable{});
    case PageID::DataMask: return AppConfig(DataMask{});
    case PageID::Welcome:
    case PageID::Setting:
    case PageID::Sponsor:
    case PageID::Help:
    case PageID::About: break;
    }
    return AppConfig(None{});
}

}  // namespace talvorlib::logic::config
