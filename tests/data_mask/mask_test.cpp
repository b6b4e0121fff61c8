// What each kind of mask makes of a value, what the detection suggests, and the key file.

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <xlsx/workbook.hpp>

#include "logic/data_mask/detect.hpp"
#include "logic/data_mask/mask.hpp"
#include "logic/data_mask/original_search.hpp"
#include "logic/data_mask/originals.hpp"
#include "logic/data_mask/pseudonym_key.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace talvorlib::logic::data_mask;

// Every byte of the key equals `fill`, so two calls with the same fill give the same key and the
// pseudonym tests can repeat a token. Calls with different fills give keys whose bytes differ.
PseudonymKey test_key(std::uint8_t fill = 7) {
    std::array<std::uint8_t, PseudonymKey::size> bytes{};
    bytes.fill(fill);
    return PseudonymKey::from_bytes(bytes);
}

// One row of the table below: the mask text as `parse_mask` reads it, an input value, and the
// exact text `apply_mask` must return for it.
struct Shape {
    std::string kind;
    std::string value;
    std::string masked;
};

// Stars count characters, not bytes: a two-character name gives two stars. A value too short to
// keep both ends is starred whole. For example, keep:2:1 on "ABCDEFG" keeps 2 in front and 1
// behind and stars the 4 between, but on "ABC" the 2 + 1 kept would leave nothing hidden, so all 3
// become stars. A phone keeps 3 + 4 of its 11 digits, and the 7-digit one is starred whole.
TEST(Masks, each_kind_gives_its_shape_and_masks_short_values_whole) {
    const Shape cases[] = {
        {"id-card", "11010119900307803X", "110101********803X"},
        {"id-card", "1101011990", "**********"},
        {"phone", "13812345678", "138****5678"},
        {"phone", "1234567", "*******"},
        {"bank-card", "6222021234567890123", "622202*********0123"},
        {"name", "张三", "张*"},
        {"name", "欧阳锋", "欧*锋"},
        {"name", "司马相如", "司**如"},
        {"name", "王", "*"},
        {"email", "zhangsan@example.com", "z***@example.com"},
        {"email", "a@example.com", "*************"},
        {"email", "没有at", "****"},
        {"address", "北京市朝阳区建国路88号", "北京市朝阳区****"},
        {"address", "北京市朝阳区", "******"},
        {"keep:2:1", "ABCDEFG", "AB****G"},
        {"keep:2:1", "ABC", "***"},
        {"keep:0:0", "秘密", "**"},
        {"replace:已隐藏", "13812345678", "已隐藏"},
        {"drop", "13812345678", ""},
        // A byte that starts a sequence the text cuts off is a character of its own,
        // and the local part of an address is cut at the "@", not across it.
        {"keep:1:1", "AB\xE5", "A*\xE5"},
        {"email", "\xE5" "a@x.cn", "\xE5***@x.cn"},
    };
    const PseudonymKey key = test_key();
    for (const Shape& shape : cases) {
        auto mask = parse_mask(shape.kind);
        ASSERT_TRUE(mask) << shape.kind << ": " << mask.error();
        EXPECT_EQ(apply_mask(*mask, shape.value, key), shape.masked) << shape.kind << " of " << shape.value;
        // `mask_name` must give back the very text `parse_mask` took, so each kind's name
        // round-trips. That is why "ID-CARD" in the refused list below matters: kind names are
        // case sensitive.
        EXPECT_EQ(mask_name(*mask), shape.kind);
    }
}

// A token is "P" followed by 10 lowercase hexadecimal digits (11 characters in all). It depends on
// both value and key: one changed digit or another key gives another token.
TEST(Masks, pseudonyms_are_a_keyed_token_equal_for_equal_values_only) {
    // Built directly rather than through `parse_mask`; only the kind is set, the two numbers are
    // zero and the replacement is empty.
    const Mask pseudonym{MaskKind::Pseudonym, 0, 0, {}};
    const std::string token = apply_mask(pseudonym, "13812345678", test_key(1));
    ASSERT_EQ(token.size(), 11u);
    EXPECT_EQ(token[0], 'P');
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef", 1), std::string::npos) << token;
    EXPECT_EQ(apply_mask(pseudonym, "13812345678", test_key(1)), token);
    EXPECT_NE(apply_mask(pseudonym, "13812345679", test_key(1)), token);
    EXPECT_NE(apply_mask(pseudonym, "13812345678", test_key(2)), token) << "another key, another token";
    // Two fresh random keys must give different tokens for one value, so `random()` cannot hand
    // out a fixed key.
    auto fresh_a = PseudonymKey::random();
    auto fresh_b = PseudonymKey::random();
    ASSERT_TRUE(fresh_a && fresh_b);
    EXPECT_NE(fresh_a->token("13812345678"), fresh_b->token("13812345678"));
}

// Refused here are the empty text, an unknown or plural word, keep with one number, a non-digit,
// an empty or negative count, an oversized count, and an upper-case kind.
TEST(Masks, unknown_or_malformed_kinds_are_refused) {
    for (const char* name : {"", "phones", "keep:1", "keep:a:1", "keep:1:", "keep:-1:2", "keep:1:99999", "ID-CARD"}) {
        EXPECT_FALSE(parse_mask(name)) << name;
    }
    // Everything after the first colon of replace is the replacement as written, so further colons
    // and '=' stay in it.
    auto replace = parse_mask("replace:a:b=c");
    ASSERT_TRUE(replace);
    EXPECT_EQ(replace->replacement, "a:b=c");
}

// The ID check accepts a lower-case x as check character. An ID with a wrong check digit, or only
// 16 characters, is refused. A mobile number needs 11 digits and a valid second digit: the one
// starting 12 is refused. Bank cards must pass the Luhn check, so changing only the last digit
// from 8 to 3 turns a pass into a refusal. An e-mail needs a local part without spaces and a
// domain with a dot.
TEST(Detection, value_checks_take_valid_numbers_only) {
    EXPECT_TRUE(is_id_card_number("11010119900307803X"));
    EXPECT_TRUE(is_id_card_number("11010119900307803x"));
    EXPECT_FALSE(is_id_card_number("110101199003078031")) << "wrong check digit";
    EXPECT_FALSE(is_id_card_number("1101011990030780"));
    EXPECT_TRUE(is_mobile_number("13812345678"));
    EXPECT_FALSE(is_mobile_number("12812345678"));
    EXPECT_FALSE(is_mobile_number("1381234567"));
    EXPECT_TRUE(is_bank_card_number("6222021234567890128"));
    EXPECT_FALSE(is_bank_card_number("6222021234567890123")) << "fails the Luhn check";
    EXPECT_FALSE(is_bank_card_number("622202123456789"));
    EXPECT_TRUE(is_email_address("zhang.san@example.com.cn"));
    EXPECT_FALSE(is_email_address("zhang san@example.com"));
    EXPECT_FALSE(is_email_address("@example.com"));
    EXPECT_FALSE(is_email_address("zhang@localhost"));
}

// `kind_for_header` returns an optional Mask, and only its kind is compared. The header "联系人电话"
// holds "联系人", which alone gives Name, yet the whole header must come out as Phone. Headers naming
// no kind, and the empty header, give nothing.
TEST(Detection, headers_name_their_kind) {
    const std::pair<const char*, std::optional<MaskKind>> cases[] = {
        {"客户姓名", MaskKind::Name},     {"联系人", MaskKind::Name},       {"身份证号码", MaskKind::IdCard},
        {"证件号", MaskKind::IdCard},     {"联系人电话", MaskKind::Phone},  {"手机号", MaskKind::Phone},
        {"银行卡号", MaskKind::BankCard}, {"收款账号", MaskKind::BankCard}, {"邮箱地址", MaskKind::Email},
        {"家庭住址", MaskKind::Address},  {"金额", std::nullopt},           {"", std::nullopt},
    };
    for (const auto& [header, kind] : cases) {
        auto mask = kind_for_header(header);
        EXPECT_EQ(mask.has_value(), kind.has_value()) << header;
        if (mask && kind) {
            EXPECT_EQ(mask->kind, *kind) << header;
        }
    }
}

// Five columns with headers in row 1 and five values in rows 2 to 6. Column A has 4 of 5 valid
// IDs, which is enough. Column B holds phone numbers as doubles, which must be read as their
// digits to pass the mobile check. Column C has 3 of 5 e-mails and a header naming no kind, so it
// is left out. Column D has no matching values, but its header names Name. Column E matches
// nothing.
TEST(Detection, a_column_is_suggested_when_four_in_five_values_match_or_its_header_says_so) {
    xlsx::Workbook book = xlsx::Workbook::create();
    xlsx::Worksheet& sheet = *book.sheet(0);
    // Column comes before row here, the other way round from the coordinate types.
    auto put = [&](std::uint32_t col, std::uint32_t row, xlsx::CellValue value) {
        (*sheet.get_or_create_cell(col, row))->set_value(std::move(value));
    };
    const char* headers[] = {"编号", "号码", "备用", "客户名称", "金额"};
    for (std::uint32_t col = 1; col <= 5; ++col) put(col, 1, std::string(headers[col - 1]));
    for (std::uint32_t row = 2; row <= 6; ++row) {
        put(1, row, row == 6 ? xlsx::CellValue(std::string("未知")) : xlsx::CellValue(std::string("11010119900307803X")));
        put(2, row, 13812345678.0);  // phone numbers stored as numbers
        put(3, row, row >= 5 ? xlsx::CellValue(std::string("x")) : xlsx::CellValue(std::string("a@b.cn")));
        put(4, row, std::string("某某公司"));
        put(5, row, 12.5);
    }
    const std::vector<ColumnSuggestion> expected{{1, Mask{MaskKind::IdCard, 0, 0, {}}},
                                                 {2, Mask{MaskKind::Phone, 0, 0, {}}},
                                                 {4, Mask{MaskKind::Name, 0, 0, {}}}};
    EXPECT_EQ(suggest_columns(sheet, 1), expected) << "column C matches only 3 of 5";
}

// `from_file` on a missing path creates the key file with owner-only read and write and exactly
// `PseudonymKey::size` bytes. A second call reads the same bytes back, which is shown by equal
// tokens.
TEST(KeyFile, is_made_for_its_owner_only_and_gives_the_same_key_again) {
    test_support::TempDir dir;
    const auto path = dir.file("masking.key");
    auto made = PseudonymKey::from_file(path);
    ASSERT_TRUE(made) << made.error().chain();
#ifndef _WIN32
    // Windows has no such bits: there the profile's default permissions keep the file to its owner.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
    EXPECT_EQ(std::filesystem::file_size(path), PseudonymKey::size);
    auto again = PseudonymKey::from_file(path);
    ASSERT_TRUE(again) << again.error().chain();
    EXPECT_EQ(again->token("张三"), made->token("张三"));
}

// Empty, one short, one long and double-length files are all refused with the same message naming
// 32 bytes, and their content is left untouched, so a wrong file is never overwritten with a fresh
// key. The same path is rewritten on each pass.
TEST(KeyFile, a_file_of_another_length_is_refused_and_left_alone) {
    test_support::TempDir dir;
    for (std::size_t length : {0, 31, 33, 64}) {
        const auto path = dir.file("other.key");
        const std::string bytes(length, 'k');
        test_support::write_bytes(path, bytes);
        auto key = PseudonymKey::from_file(path);
        ASSERT_FALSE(key) << length;
        EXPECT_NE(key.error().chain().find("not the 32 of a key"), std::string::npos) << key.error().chain();
        EXPECT_EQ(test_support::read_bytes(path), bytes);
    }
    EXPECT_FALSE(PseudonymKey::from_file(dir.path())) << "a folder";
}

// Each original must be found whether written plain, as decimal or hexadecimal character
// references, XML-escaped (including &apos;), percent-encoded UTF-8 in a URL, in scientific
// notation, as a number attribute, or after a +86 prefix. A short original must not match inside a
// longer run: "25" inside 1250 or 25000 does not count, "Li" inside "Lily" does not, and neither
// do pieces of a name split by other text or a 10-digit prefix of the phone.
TEST(OriginalSearch, finds_an_original_in_every_form_a_part_may_hold_it_and_no_short_one_inside_a_longer_run) {
    OriginalSearch search;
    for (const char* original : {"张三丰", "13812345678", "o'neil&co@example.com", "25", "Li"}) search.add(original);
    struct Case {
        const char* text;
        bool found;
    };
    const Case cases[] = {
        {"<t>张三丰</t>", true},
        {"<formula1>\"&#24352;&#19977;&#20016;\"</formula1>", true},
        {"<t>&#x5F20;&#x4E09;&#x4E30;</t>", true},
        {"Target=\"mailto:o'neil&amp;co@example.com\"", true},
        {"Target=\"mailto:o&apos;neil&amp;co@example.com\"", true},
        {"Target=\"https://example.org/?q=%E5%BC%A0%E4%B8%89%E4%B8%B0\"", true},
        {"<c:v>1.3812345678E10</c:v>", true},
        {"<n v=\"13812345678\"/>", true},
        {"+8613812345678", true},
        {"<age>25</age>", true},
        {"Li Lei", true},
        {"<a:off x=\"1250\" y=\"25000\"/>", false},
        {"Lily", false},
        {"张三 and 三丰", false},
        {"1381234567", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(search.found_in(c.text), c.found) << c.text;
    // A search with no originals added reports nothing, even for text that would match above.
    EXPECT_FALSE(OriginalSearch().found_in("张三丰")) << "nothing to look for finds nothing";
}

// `reserve(10)` is far below the 50,001 texts added, so the index must grow as they come. The
// 300,000-character text exceeds one block of stored texts. Texts get masks 0, 1 and 2 in turn.
// Re-adding every seventh text under mask 9 must neither add an entry nor replace the first mask.
// The absent probes are a prefix, the next number, the empty text, and a single "x" that is a
// prefix of the long text.
TEST(Originals, each_text_is_kept_once_with_the_mask_that_first_masked_it_and_outlives_the_index) {
    Originals originals;
    originals.reserve(10);  // fewer than come: the index grows as they do
    std::vector<std::string> texts;
    for (int i = 0; i < 50'000; ++i) texts.push_back("客户" + std::to_string(i));
    texts.push_back(std::string(300'000, 'x'));  // longer than a block of texts
    for (std::size_t i = 0; i < texts.size(); ++i) originals.add(texts[i], static_cast<std::uint32_t>(i % 3));
    for (std::size_t i = 0; i < texts.size(); i += 7) originals.add(texts[i], 9);  // seen again under another mask

    ASSERT_EQ(originals.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto found = originals.find(texts[i]);
        ASSERT_TRUE(found) << texts[i];
        EXPECT_EQ(found->text, texts[i]);
        EXPECT_EQ(found->mask, i % 3) << "the first mask stays";
    }
    for (const char* absent : {"客户", "客户50000", "", "x"}) EXPECT_FALSE(originals.find(absent)) << absent;

    // The views are taken before `keep_only_texts` drops the index. They must still read the same
    // bytes afterwards, so dropping the index may neither move nor free the stored texts.
    std::vector<std::string_view> views;
    for (std::size_t i = 0; i < originals.size(); ++i) views.push_back(originals[i].text);
    originals.keep_only_texts();
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(views[i], texts[i]) << "a search still reads the texts";
}

TEST(Originals, a_number_reading_as_an_original_always_passes_the_number_filter) {
    Originals originals;
    EXPECT_FALSE(originals.may_be_number(13812345678.0)) << "no originals, no numbers";
    for (const char* text : {"13812345678", "-2.5", "0.125", "张三丰"}) originals.add(text, 0);
    for (double number : {13812345678.0, -2.5, 0.125}) EXPECT_TRUE(originals.may_be_number(number)) << number;
    // A filter may let a number through that is none, but not these: the few bits set leave them out.
    for (double number : {13812345679.0, 2.5, 42.0}) EXPECT_FALSE(originals.may_be_number(number)) << number;
}

}  // namespace
