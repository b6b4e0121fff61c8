// The options of each mode kept in settings.ini: written and read back
// through the file, values the modes would not take left out with a log line,
// and the window starting its modes from them and writing them when a run starts.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <core_utils/log.hpp>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "talvor/mode_options.hpp"
#include "talvor/settings.hpp"

namespace {

namespace fs = std::filesystem;
namespace modes = talvor::mode_options;
using core_utils::log::Level;
using talvor::settings::Settings;
using talvorlib::logic::multi_to_single_book::handle::Overflow;
using talvorlib::logic::stacking::SheetChoice;

// Every option away from its default.
modes::ModeOptions changed_options() {
    // The baseline for both option tests. A value read back can only be told apart from its
    // default if it differs from it.
    modes::ModeOptions options;
    options.book.header_rows = 2;
    options.book.align_columns = true;
    options.book.source_column = "来源 文件";
    options.book.sheet_column = "工作表";
    options.book.skip_blank_rows = true;
    options.book.separator = false;
    options.book.overflow = Overflow::NewSheet;
    options.book.sheets = SheetChoice{SheetChoice::Kind::Named, {"销售", "库存"}};
    // Encoding, delimiter, then zero header rows.
    options.text.reading = {xlsx::TextEncoding::Gb18030, xlsx::TextDelimiter::Semicolon, 0};
    options.text.one_sheet = true;
    options.text.source_column = "文件";
    options.mask.header_rows = 3;
    options.mask.suffix = "_masked";
    return options;
}

TEST(ModeOptions, written_to_the_file_and_read_back_at_the_next_start) {
    // All three iterations share one file, so each write must replace the previous iteration's
    // values, including the return to defaults.
    test_support::TempDir dir("talvor-mode-options");
    const fs::path file = dir.path() / "settings.ini";
    modes::ModeOptions only_first_sheet;
    only_first_sheet.book.sheets = SheetChoice{SheetChoice::Kind::First, {}};
    only_first_sheet.text.reading.header_rows = 5;
    // Three sets: everything changed, all defaults, and one that differs only in choosing the
    // first sheet and having five text header rows.
    for (const modes::ModeOptions& options : {changed_options(), modes::ModeOptions{}, only_first_sheet}) {
        {
            // The inner scope saves and drops this Settings before the file is loaded again, as a
            // new start of the program would.
            Settings settings = Settings::load(file);
            // An unrelated key, set so the test can show that writing the mode options keeps other
            // settings.
            settings.set("folder.input_files", "/data");
            modes::write(options, settings);
            ASSERT_TRUE(settings.save());
        }
        const Settings restarted = Settings::load(file);
        // The reload must not have set the file aside, so it was accepted as a whole.
        EXPECT_FALSE(restarted.set_aside());
        EXPECT_EQ(modes::read(restarted), options);
        EXPECT_EQ(restarted.text("folder.input_files"), "/data") << "the other settings stay";
    }
    // What a person reading the file sees.
    Settings settings = Settings::load(file);
    modes::write(changed_options(), settings);
    ASSERT_TRUE(settings.save());
    const std::string text = test_support::read_bytes(file);
    for (const char* line : {"book.sheets = 销售,库存\n", "text.encoding = gb18030\n", "text.delimiter = semicolon\n",
                             "mask.suffix = _masked\n", "book.overflow = new-sheet\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    }
}

// Each case writes a valid set, replaces one key with a value the modes refuse, reloads, and
// expects only that field to fall back. The bad values cover ranges, trailing text, spellings of
// true other than the one written, unknown names, empty strings, path characters in the suffix and
// a too-long suffix.
TEST(ModeOptions, a_value_the_mode_would_not_take_is_left_out_with_a_log_line) {
    test_support::TempDir dir("talvor-mode-options");
    const fs::path file = dir.path() / "settings.ini";
    struct Case {
        const char* key;
        const char* value;
    };
    // 65 characters is refused as a suffix; the shown cases prove nothing about shorter lengths.
    const std::string long_suffix(65, 'x');
    const Case cases[] = {
        {"book.header_rows", "1001"},      {"book.header_rows", "-1"},      {"book.header_rows", "2 rows"},
        {"book.align_columns", "yes"},     {"book.overflow", "wrap"},       {"book.sheets", ""},
        {"book.separator", "1"},           {"text.encoding", "latin-1"},    {"text.delimiter", ","},
        {"text.header_rows", "6"},         {"text.header_rows", "99999999999"}, {"text.one_sheet", "TRUE"},
        {"text.source_column", ""},        {"mask.header_rows", "6"},       {"mask.suffix", ""},
        {"mask.suffix", "_a/b"},           {"mask.suffix", "_a:b"},         {"mask.suffix", long_suffix.c_str()},
    };
    for (const Case& c : cases) {
        // Puts the key and value into every failure message from this iteration.
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        Settings settings = Settings::load(file);
        modes::write(changed_options(), settings);
        settings.set(c.key, c.value);
        ASSERT_TRUE(settings.save());

        // Capturing starts before the read so that the warnings the read logs are recorded. Each
        // iteration gets a fresh capture.
        const auto log = core_utils::log::capture();
        const modes::ModeOptions read = modes::read(Settings::load(file));
        // Only the bad entry falls back, to the default.
        modes::ModeOptions expected = changed_options();
        modes::ModeOptions defaults;
        const std::string key = c.key;
        // A bad header row count also turns off column alignment, even though changed_options
        // switched alignment on.
        if (key == "book.header_rows") {
            expected.book.header_rows = defaults.book.header_rows;
            // Matching by header cannot stand without header rows.
            expected.book.align_columns = false;
        }
        if (key == "book.align_columns") expected.book.align_columns = defaults.book.align_columns;
        if (key == "book.overflow") expected.book.overflow = defaults.book.overflow;
        if (key == "book.sheets") expected.book.sheets = defaults.book.sheets;
        if (key == "book.separator") expected.book.separator = defaults.book.separator;
        if (key == "text.encoding") expected.text.reading.encoding = defaults.text.reading.encoding;
        if (key == "text.delimiter") expected.text.reading.delimiter = defaults.text.reading.delimiter;
        if (key == "text.header_rows") expected.text.reading.header_rows = defaults.text.reading.header_rows;
        if (key == "text.one_sheet") expected.text.one_sheet = defaults.text.one_sheet;
        if (key == "text.source_column") expected.text.source_column = defaults.text.source_column;
        if (key == "mask.header_rows") expected.mask.header_rows = defaults.mask.header_rows;
        if (key == "mask.suffix") expected.mask.suffix = defaults.mask.suffix;
        EXPECT_EQ(read, expected);

        // Each refused entry must produce a Warn line under "talvor::settings"; the first one must
        // name the key.
        const std::vector<std::string> warnings = log->messages(Level::Warn, "talvor::settings");
        ASSERT_FALSE(warnings.empty());
        EXPECT_NE(warnings.front().find(c.key), std::string::npos) << warnings.front();
    }
}

// apply copies a mode's slice of the options into a config of the matching kind. The list-to-table
// page carries a TextToTable config.
TEST(ModeOptions, a_mode_takes_and_gets_only_its_own_options) {
    using talvorlib::defs::config::PageID;
    using talvorlib::logic::config::AppConfig;
    const modes::ModeOptions options = changed_options();

    AppConfig text = AppConfig::from(PageID::ListToTable);
    modes::apply(options, text);
    const auto* text_input = text.get_if<talvorlib::logic::config::TextToTable>();
    ASSERT_NE(text_input, nullptr);
    EXPECT_EQ(text_input->options, options.text.reading);
    EXPECT_TRUE(text_input->one_sheet);
    EXPECT_EQ(text_input->source_column, "文件");
    // Applying options leaves the chosen input files untouched.
    EXPECT_TRUE(text_input->sources.empty());

    AppConfig mask = AppConfig::from(PageID::DataMask);
    modes::apply(options, mask);
    const auto* mask_input = mask.get_if<talvorlib::logic::config::DataMask>();
    ASSERT_NE(mask_input, nullptr);
    EXPECT_EQ(mask_input->header_rows, 3u);
    EXPECT_EQ(mask_input->suffix, "_masked");

    AppConfig book = AppConfig::from(PageID::MultiToSingleBook);
    modes::apply(options, book);
    // Read without a null check, because MultiToSingleBook is the kind that page's config is
    // expected to carry.
    EXPECT_EQ(book.get_if<talvorlib::logic::config::MultiToSingleBook>()->options, options.book);

    // Taking from one mode leaves the others' options as they were.
    modes::ModeOptions taken;
    // take fills only the slice belonging to the config's mode. The text and book slices of a
    // default-built ModeOptions stay at their defaults.
    ASSERT_TRUE(modes::take(mask, taken));
    EXPECT_EQ(taken.mask, options.mask);
    EXPECT_EQ(taken.text, modes::TextOptions{});
    EXPECT_EQ(taken.book, modes::ModeOptions{}.book);

    // A mode with nothing remembered is left alone and gives nothing.
    AppConfig forms = AppConfig::from(PageID::TableToSingleRow);
    // TableToSingleRow has no remembered options. apply keeps the config's kind, and take returns
    // false without writing into taken.
    modes::apply(options, forms);
    EXPECT_TRUE(forms.is<talvorlib::logic::config::TableToSingleRow>());
    EXPECT_FALSE(modes::take(forms, taken));
    EXPECT_EQ(taken.mask, options.mask) << "nothing was taken";
}

}  // namespace
