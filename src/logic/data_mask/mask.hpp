#pragma once
// The kinds of mask and what each makes of a value's text. Every kind works on
// characters, not bytes, so Chinese names and addresses keep whole characters.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace talvorlib::logic::data_mask {

class PseudonymKey;

enum class MaskKind : std::uint8_t { IdCard, Phone, BankCard, Name, Email, Address, KeepEnds, Replace, Pseudonym, Drop };

struct Mask {
    MaskKind kind = MaskKind::Drop;
    // KeepEnds: the characters kept at each end.
    std::uint32_t keep_first = 0;
    std::uint32_t keep_last = 0;
    // Replace: the text every masked cell gets.
    std::string replacement;

    bool operator==(const Mask&) const = default;
};

// "id-card", "phone", "bank-card", "name", "email", "address", "keep:F:L",
// "replace:TEXT", "pseudonym", "drop"; the error says what is wrong in English.
std::expected<Mask, std::string> parse_mask(std::string_view name);
// The command-line name parse_mask reads back.
std::string mask_name(const Mask& mask);
// The kind as the report and the window show it ("身份证号", "保留首 3 尾 4 位", ...).
std::string mask_label(const Mask& mask);

// The masked text of a non-empty value's text. A value no longer than what its
// kind keeps becomes a "*" per character, so no short value is written as it
// was. Drop gives "" (the caller empties the cell); Pseudonym needs the key.
std::string apply_mask(const Mask& mask, std::string_view text, const PseudonymKey& key);
// The same appended to `out`, which a caller masking many cells reuses.
void append_masked(const Mask& mask, std::string_view text, const PseudonymKey& key, std::string& out);

}  // namespace talvorlib::logic::data_mask
