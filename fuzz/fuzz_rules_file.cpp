// Target 6: any bytes as a rules file of the two rule modes, as talvor-cli's
// -r and the window's "载入规则" read it: the bytes checked as a rules text,
// the line checks of both modes, and both modes' readers. Rules and settings
// read from a text and written back as a rules file (as "保存规则" writes
// them) must read back as the same rules and settings.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logic/advanced_extract/config.hpp"
#include "logic/rule.hpp"
#include "logic/rule_presets.hpp"
#include "logic/table_to_single_row/config.hpp"

namespace {

namespace presets = talvorlib::logic::rule_presets;
using talvorlib::logic::rule::Rule;

[[noreturn]] void violation(const std::string& what, std::string_view text) {
    std::fprintf(stderr, "\n*** rules file violated: %s\n--- text written:\n%.*s\n", what.c_str(),
                 static_cast<int>(text.size()), text.data());
    std::abort();
}

// What the engines see of rules: the keys of both ends and whether the
// destination is left to them.
std::vector<std::string> keys(const std::vector<Rule>& rules) {
    std::vector<std::string> out;
    for (const Rule& rule : rules) {
        out.push_back(talvorlib::logic::rule::mapping_key(rule.src) + "|" +
                      (rule.dest.source ? std::string("(engine)") : talvorlib::logic::rule::mapping_key(rule.dest)));
    }
    return out;
}

using SheetParams = std::vector<std::pair<std::string, talvorlib::defs::header::SheetParam>>;

SheetParams params_of(const talvorlib::logic::table_to_single_row::Config& config) {
    return {{"sheet", config.sheet_param}};
}

SheetParams params_of(const talvorlib::logic::advanced_extract::Config& config) {
    return SheetParams(config.sheet_params.begin(), config.sheet_params.end());
}

// `text` read as the mode's rules, written back as "保存规则" writes them
// (when every name in them can be), and read again: nothing may change.
template <class Config>
void round_trip(const std::string& text, talvorlib::defs::error::Result<std::string> (*write)(const Config&)) {
    auto read = Config::from(text);
    if (!read) return;
    auto written = write(*read);
    if (!written) return;
    if (!presets::rules_text(*written)) violation("a written rules file is not a rules text", *written);
    auto again = Config::from(*written);
    if (!again) violation("a written rules file does not read: " + again.error().chain(), *written);
    if (keys(read->header_rules) != keys(again->header_rules)) violation("header rules changed", *written);
    if (keys(read->record_rules) != keys(again->record_rules)) violation("record rules changed", *written);
    if (params_of(*read) != params_of(*again)) violation("the sheets' settings changed", *written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto text = presets::rules_text(bytes);
    if (!text) return 0;
    for (bool key_is_cell : {false, true}) {
        auto checked = presets::check_lines(*text, "规则.txt", key_is_cell);
        if (!checked && !checked.error().ends_with("，未载入")) violation("a refusal without its ending", checked.error());
    }
    round_trip(*text, presets::table_to_row_text);
    round_trip(*text, presets::extract_text);
    return 0;
}
