#include "logic/data_mask/mask.hpp"

#include <charconv>
#include <vector>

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

// The text cut into its characters (UTF-8 sequences); a stray byte is a character of its own.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
        if (i + length > text.size()) length = 1;
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string stars(std::size_t count) { return std::string(count, '*'); }

// The first and last characters kept, each other one a "*"; all "*" when the
// text is not longer than what is kept.
std::string keep_ends(std::string_view text, std::size_t first, std::size_t last) {
    const auto chars = characters(text);
    if (chars.size() <= first + last) return stars(chars.size());
    std::string out;
    for (std::size_t i = 0; i < first; ++i) out += chars[i];
    out += stars(chars.size() - first - last);
    for (std::size_t i = chars.size() - last; i < chars.size(); ++i) out += chars[i];
    return out;
}

std::string mask_name_text(std::string_view text) {
    const auto chars = characters(text);
    if (chars.size() < 2) return stars(chars.size());
    if (chars.size() == 2) return std::string(chars[0]) + "*";
    return keep_ends(text, 1, 1);
}

std::string mask_email(std::string_view text) {
    const std::size_t at = text.rfind('@');
    // A one-character local part would be kept whole.
    if (at == std::string_view::npos || at + 1 == text.size() || characters(text.substr(0, at)).size() < 2) {
        return stars(characters(text).size());
    }
    return std::string(characters(text.substr(0, at)).front()) + "***" + std::string(text.substr(at));
}

std::string mask_address(std::string_view text) {
    const auto chars = characters(text);
    if (chars.size() <= 6) return stars(chars.size());
    std::string out;
    for (std::size_t i = 0; i < 6; ++i) out += chars[i];
    return out + "****";
}

std::expected<std::uint32_t, std::string> count_of(std::string_view text, std::string_view what) {
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 1000) {
        return std::unexpected(fmt::format("keep:F:L takes two counts of characters; '{}' is not one ({})", text, what));
    }
    return value;
}

}  // namespace

std::expected<Mask, std::string> parse_mask(std::string_view name) {
    for (const auto& kind : fixed_kinds)
        if (name == kind.name) return Mask{kind.kind, 0, 0, {}};
    if (name.starts_with("replace:")) return Mask{MaskKind::Replace, 0, 0, std::string(name.substr(8))};
    if (name.starts_with("keep:")) {
        const std::string_view counts = name.substr(5);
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

std::string apply_mask(const Mask& mask, std::string_view text, const PseudonymKey& key) {
    switch (mask.kind) {
        case MaskKind::IdCard: return keep_ends(text, 6, 4);
        case MaskKind::Phone: return keep_ends(text, 3, 4);
        case MaskKind::BankCard: return keep_ends(text, 6, 4);
        case MaskKind::Name: return mask_name_text(text);
        case MaskKind::Email: return mask_email(text);
        case MaskKind::Address: return mask_address(text);
        case MaskKind::KeepEnds: return keep_ends(text, mask.keep_first, mask.keep_last);
        case MaskKind::Replace: return mask.replacement;
        case MaskKind::Pseudonym: return key.token(text);
        case MaskKind::Drop: return {};
    }
    return {};
}

}  // namespace talvorlib::logic::data_mask
