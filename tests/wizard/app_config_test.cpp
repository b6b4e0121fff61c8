/*
 * Checks how AppConfig::from chooses a variant alternative for each wizard page. It also checks
 * that the two stacking modes start with no input files and no output path, and that neither one
 * answers for the other's type. Finally, it checks that a copied config can be edited without
 * changing the value it was copied from.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "logic/config.hpp"

namespace {

using talvorlib::defs::config::PageID;
using talvorlib::logic::config::AppConfig;
using talvorlib::logic::config::MultiToSingleBook;
using talvorlib::logic::config::MultiToSingleSheet;

// The expected number is the alternative's position in AppConfig::Variant, not the page's order.
// So DataMask expects 6 even though it is listed before ListToTable at 5. Every page without a
// mode of its own (Welcome, Setting, Sponsor, Help, About) expects alternative 0.
TEST(AppConfig, each_page_gets_its_own_alternative) {
    struct Case {
        PageID page;
        std::size_t alternative;  // position in AppConfig::Variant
    };
    const Case cases[] = {
        {PageID::Welcome, 0},          {PageID::MultiToSingleBook, 1}, {PageID::MultiToSingleSheet, 2},
        {PageID::TableToSingleRow, 3}, {PageID::AdvancedExtract, 4},   {PageID::DataMask, 6},  
        {PageID::ListToTable, 5},      {PageID::Setting, 0},           {PageID::Sponsor, 0},
        {PageID::Help, 0},             {PageID::About, 0},
    };
    for (const Case& c : cases) {
        // The page is printed as its number so that a failure names the case it came from.
        EXPECT_EQ(AppConfig::from(c.page).value().index(), c.alternative)
            << "page " << static_cast<int>(c.page);
    }
}

TEST(AppConfig, stacking_modes_start_with_nothing_chosen) {
    const AppConfig book = AppConfig::from(PageID::MultiToSingleBook);
    const AppConfig sheet = AppConfig::from(PageID::MultiToSingleSheet);
    ASSERT_NE(book.get_if<MultiToSingleBook>(), nullptr);
    ASSERT_NE(sheet.get_if<MultiToSingleSheet>(), nullptr);
    // Both alternatives are viewed through StackingFiles, so one loop checks the empty file list
    // and empty output path of each.
    for (const talvorlib::logic::config::StackingFiles* files :
         {static_cast<const talvorlib::logic::config::StackingFiles*>(book.get_if<MultiToSingleBook>()),
          static_cast<const talvorlib::logic::config::StackingFiles*>(sheet.get_if<MultiToSingleSheet>())}) {
        EXPECT_TRUE(files->input_files.empty());
        EXPECT_TRUE(files->output_file.empty());
    }
    // The two stacking alternatives never stand in for each other.
    EXPECT_EQ(book.get_if<MultiToSingleSheet>(), nullptr);
    EXPECT_EQ(sheet.get_if<MultiToSingleBook>(), nullptr);
}

TEST(AppConfig, a_wizard_copy_is_independent_of_the_pristine_value) {
    const AppConfig pristine = AppConfig::from(PageID::MultiToSingleBook);
    // Edits made through the copy's get_if must not show through in the pristine value.
    AppConfig copy = pristine;
    copy.get_if<MultiToSingleBook>()->input_files.push_back("门店1.xlsx");
    copy.get_if<MultiToSingleBook>()->output_file = "output.xlsx";
    EXPECT_TRUE(pristine.get_if<MultiToSingleBook>()->input_files.empty());
    EXPECT_TRUE(pristine.get_if<MultiToSingleBook>()->output_file.empty());

    // A rule mode is checked the same way, so independence is not tested on the stacking
    // alternatives alone.
    AppConfig rule_mode = AppConfig::from(PageID::TableToSingleRow);
    AppConfig rule_copy = rule_mode;
    rule_copy.get_if<talvorlib::logic::config::TableToSingleRow>()->input_files.push_back("form.xlsx");
    EXPECT_TRUE(rule_mode.get_if<talvorlib::logic::config::TableToSingleRow>()->input_files.empty());
}

}  // namespace
