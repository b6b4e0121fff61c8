/*
 * Turns command-line mask names into Mask values and back, gives each kind's report label, and
 * writes the masked text of a value. Every helper counts UTF-8 characters through
 * character_length, so no multi-byte character is split. append_masked picks the helper for a
 * kind, and apply_mask runs it into a fresh string. The fixed_kinds table serves parse_mask,
 * mask_name and mask_label alike for the eight kinds that take no parameters.
 */
#include "logic/data_mask/mask.hpp"

#include <charconv>

#include <fmt/format.h>

#include "logic/data_mask/pseudonym_key.hpp"

namespace talvorlib::logic::data_mask {

namespace {

struct KindName {
    MaskKind kind;
    std::string_view name;
    std::string_view label;
};

constexpr KindName fixed_kinds[] = {
    {MaskKind::IdCard, "id-card", "身份证号"}, {MaskKind::Phone, "phone", "手机号"},
    {MaskKind::BankCard, "bank-card", "银行卡号"}, {MaskKind::Name, "name", "姓名"},
    {MaskKind::Email, "email", "电子邮箱"}, {MaskKind::Address, "address", "地址"},
    {MaskKind::Pseudonym, "pseudonym", "假名"}, {MaskKind::Drop, "drop", "清空"},
};

// The byte length of the character at text[at] (a UTF-8 sequence); a stray
// byte, or a sequence the text cuts off, is a character of its own.
std::size_t character_length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // Reads the lead byte: below 0x80 is one byte, 110xxxxx two, 1110xxxx three, 11110xxx four.
    // Continuation bytes and 0xF8 and above count as one. For example, "张" starts with 0xE5, and
    // 0xE5 >> 4 is 14, so it is three bytes long.
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
    // Only the sequence's end is checked against the text; the continuation bytes themselves are
    // not checked.
    return at + length > text.size() ? 1 : length;
}

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    // "ab张" counts 3: one byte, one byte, then three bytes.
    for (std::size_t at = 0; at < text.size(); at += character_length(text, at)) ++count;
    return count;
}

// The first `count` characters of the text.
std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    // Stops at the end of the text, so a count past the text's length yields the whole text.
    for (; at < text.size() && count > 0; --count) at += character_length(text, at);
    return text.substr(0, at);
}

// The first and last characters kept, each other one a "*"; all "*" when the
// text is not longer than what is kept.
void keep_ends(std::string_view text, std::size_t first, std::size_t last, std::string& out) {
    const std::size_t count = character_count(text);
    if (count <= first + last) {
        out.append(count, '*');
        return;
    }
    const std::string_view head = first_characters(text, first);
    // middle is measured only to find where the kept tail starts. Phone "13812345678" with 3 and 4
    // has 11 characters, so it becomes "138" + "****" + "5678".
    const std::string_view middle = first_characters(text.substr(head.size()), count - first - last);
    out += head;
    out.append(count - first - last, '*');
    out += text.substr(head.size() + middle.size());
}

void mask_name_text(std::string_view text, std::string& out) {
    const std::size_t count = character_count(text);
    // Empty stays empty and "李" becomes "*". "张三" becomes "张*", and "欧阳锋" goes through keep_ends
    // to "欧*锋".
    if (count < 2) out.append(count, '*');
    else if (count == 2) (out += first_characters(text, 1)) += '*';
    else keep_ends(text, 1, 1, out);
}

void mask_email(std::string_view text, std::string& out) {
    const std::size_t at = text.rfind('@');
    // A one-character local part would be kept whole.
    if (at == std::string_view::npos || at + 1 == text.size() || character_count(text.substr(0, at)) < 2) {
        out.append(character_count(text), '*');
        return;
    }
    ((out += first_characters(text.substr(0, at), 1)) += "***") += text.substr(at);
}

void mask_address(std::string_view text, std::string& out) {
    // Up to six characters are all starred. A longer address keeps its first six characters and
    // ends in four stars, whatever its real length.
    if (character_count(text) <= 6) {
        out.append(character_count(text), '*');
        return;
    }
    (out += first_characters(text, 6)) += "****";
}

std::expected<std::uint32_t, std::string> count_of(std::string_view text, std::string_view what) {
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects empty text, any sign or trailing character, and counts over 1000. `what` says
    // whether F or L was wrong.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 1000) {
        return std::unexpected(fmt::format("keep:F:L takes two counts of characters; '{}' is not one ({})", text, what));
    }
    return value;
}

}  // namespace

std::expected<Mask, std::string> parse_mask(std::string_view name) {
    for (const auto& kind : fixed_kinds)
        if (name == kind.name) return Mask{kind.kind, 0, 0, {}};
    // Everything after "replace:" is the replacement, so it may be empty or hold colons.
    if (name.starts_with("replace:")) return Mask{MaskKind::Replace, 0, 0, std::string(name.substr(8))};
    if (name.starts_with("keep:")) {
        const std::string_view counts = name.substr(5);
        // Splits at the first colon, so "keep:3:4:5" fails on L: "4:5" has trailing text.
        const std::size_t colon = counts.find(':');
        if (colon == std::string_view::npos) return std::unexpected(fmt::format("'{}' is not keep:F:L", name));
        auto first = count_of(counts.substr(0, colon), "F");
        if (!first) return std::unexpected(first.error());
        auto last = count_of(counts.substr(colon + 1), "L");
        if (!last) return std::unexpected(last.error());
        return Mask{MaskKind::KeepEnds, *first, *last, {}};
    }
    return std::unexpected(fmt::format(
        "unknown kind of mask '{}' (id-card, phone, bank-card, name, email, address, keep:F:L, replace:TEXT, "
        "pseudonym or drop)",
        name));
}

std::string mask_name(const Mask& mask) {
    if (mask.kind == MaskKind::KeepEnds) return fmt::format("keep:{}:{}", mask.keep_first, mask.keep_last);
    if (mask.kind == MaskKind::Replace) return "replace:" + mask.replacement;
    for (const auto& kind : fixed_kinds)
        if (kind.kind == mask.kind) return std::string(kind.name);
    return {};
}

std::string mask_label(const Mask& mask) {
    if (mask.kind == MaskKind::KeepEnds) return fmt::format("保留首 {} 尾 {} 位", mask.keep_first, mask.keep_last);
    if (mask.kind == MaskKind::Replace) return fmt::format("替换为“{}”", mask.replacement);
    for (const auto& kind : fixed_kinds)
        if (kind.kind == mask.kind) return std::string(kind.label);
    return {};
}

void append_masked(const Mask& mask, std::string_view text, const PseudonymKey& key, std::string& out) {
    // Drop appends nothing and Replace ignores the text. Pseudonym leaves the token to the key.
    switch (mask.kind) {
        case MaskKind::IdCard: return keep_ends(text, 6, 4, out);
        case MaskKind::Phone: return keep_ends(text, 3, 4, out);
        case MaskKind::BankCard: return keep_ends(text, 6, 4, out);
        case MaskKind::Name: return mask_name_text(text, out);
        case MaskKind::Email: return mask_email(text, out);
        case MaskKind::Address: return mask_address(text, out);
        case MaskKind::KeepEnds: return keep_ends(text, mask.keep_first, mask.keep_last, out);
        case MaskKind::Replace: out += mask.replacement; return;
        case MaskKind::Pseudonym: key.append_token(text, out); return;
        case MaskKind::Drop: return;
    }
}

std::string apply_mask(const Mask& mask, std::string_view text, const PseudonymKey& key) {
    std::string out;
    append_masked(mask, text, key, out);
    return out;
}

}  // namespace talvorlib::logic::data_mask
