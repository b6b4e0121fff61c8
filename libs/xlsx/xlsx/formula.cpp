/*
 * Rewrites the cell references in a formula's text through a callback and copies everything else
 * unchanged. rewrite_references scans left to right. String literals, quoted sheet names,
 * bracketed parts and names that are not references are copied whole. Each token shaped like a
 * reference within max_col and max_row becomes a FormulaRef, gets its sheet qualifier from
 * qualifier_before, and goes to `change`, whose answer picks between the edited reference and
 * "#REF!".
 */
#include <xlsx/detail/formula.hpp>

#include <cctype>

#include <xlsx/cell_ref.hpp>

namespace xlsx::detail {

namespace {

// Any byte of 0x80 or above counts, so every byte of a multi-byte UTF-8 character continues a name
// and names in other scripts are never split.
bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '\\' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The sheet name in front of the '!' that ends just before `at`, if any.
std::optional<std::string> qualifier_before(std::string_view text, std::size_t at) {
    if (at == 0 || text[at - 1] != '!') return std::nullopt;
    std::size_t end = at - 1;
    // Walks left from the closing quote to its opening one, and a doubled quote gives one
    // apostrophe: 'It''s'!A1 yields It's. Reaching the start of the text without an opening quote
    // returns what was gathered.
    if (end > 0 && text[end - 1] == '\'') {
        // 'Quoted name', with '' standing for one apostrophe.
        std::size_t i = end - 1;
        std::string name;
        while (i > 0) {
            --i;
            if (text[i] == '\'') {
                if (i > 0 && text[i - 1] == '\'') {
                    name.insert(name.begin(), '\'');
                    --i;
                    continue;
                }
                return name;
            }
            name.insert(name.begin(), text[i]);
        }
        return name;
    }
    // Unquoted: the run of name characters before '!', so Sheet1!B2 gives Sheet1.
    std::size_t begin = end;
    while (begin > 0 && is_name_char(text[begin - 1])) --begin;
    return std::string(text.substr(begin, end - begin));
}

}  // namespace

std::string rewrite_references(std::string_view text, const std::function<bool(FormulaRef&)>& change) {
    std::string out;
    out.reserve(text.size() + 4);
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // A doubled delimiter stays inside the literal, and an unterminated literal is copied to
        // the end of the text.
        if (c == '"' || c == '\'') {  // string literal or quoted sheet name, kept whole
            std::size_t j = i + 1;
            while (j < text.size()) {
                if (text[j] == c) {
                    if (j + 1 < text.size() && text[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out.append(text.substr(i, j + 1 - i));
            i = j + 1;
            continue;
        }
        if (c == '[') {  // structured references and external book numbers
            std::size_t j = text.find(']', i);
            // An unmatched '[' copies the rest of the text.
            if (j == std::string_view::npos) j = text.size() - 1;
            out.append(text.substr(i, j + 1 - i));
            i = j + 1;
            continue;
        }
        // A letter that follows a name character is inside a longer name and never starts a
        // reference.
        bool at_token_start = i == 0 || !is_name_char(text[i - 1]);
        if (at_token_start && (c == '$' || std::isalpha(static_cast<unsigned char>(c)))) {
            std::size_t j = i;
            FormulaRef ref;
            if (text[j] == '$') ref.col_absolute = true, ++j;
            std::size_t letters_begin = j;
            while (j < text.size() && std::isalpha(static_cast<unsigned char>(text[j])) && j - letters_begin < 4) ++j;
            std::size_t letters = j - letters_begin;
            if (j < text.size() && text[j] == '$') ref.row_absolute = true, ++j;
            std::size_t digits_begin = j;
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && j - digits_begin < 8) ++j;
            std::size_t digits = j - digits_begin;
            // A following '(' or '!' marks a function name such as LOG10( or a sheet whose name
            // looks like a cell, not a reference.
            bool followed_ok = j >= text.size() || (!is_name_char(text[j]) && text[j] != '(' && text[j] != '!');
            if (letters >= 1 && letters <= 3 && digits >= 1 && followed_ok) {
                for (std::size_t k = letters_begin; k < letters_begin + letters; ++k)
                    ref.col = ref.col * 26 + (std::toupper(static_cast<unsigned char>(text[k])) - 'A' + 1);
                for (std::size_t k = digits_begin; k < j; ++k) ref.row = ref.row * 10 + (text[k] - '0');
                if (ref.col <= max_col && ref.row >= 1 && ref.row <= max_row) {
                    ref.sheet = qualifier_before(text, i);
                    // The callback may edit the reference in place. The sheet qualifier and its
                    // '!' were already copied in front and are never rewritten, even when the
                    // reference becomes #REF!.
                    if (!change(ref)) {
                        out += "#REF!";
                    } else {
                        if (ref.col_absolute) out += '$';
                        out += column_letters(static_cast<std::uint32_t>(ref.col));
                        if (ref.row_absolute) out += '$';
                        out += std::to_string(ref.row);
                    }
                    i = j;
                    continue;
                }
            }
            // Not a reference: copy the whole name so its tail is not mistaken for one.
            std::size_t end = i + 1;
            while (end < text.size() && is_name_char(text[end])) ++end;
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace xlsx::detail
