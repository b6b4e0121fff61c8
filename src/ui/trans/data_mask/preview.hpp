#pragma once
// The preview of "选择脱敏规则": each sheet of the first chosen workbook, its
// first rows, the columns the detection suggests, and the user's choice per
// column. Screen state: the engine gets only the rules made from the choices
// (rules_of). No ImGui here; the page draws it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "logic/common/failure.hpp"
#include "logic/data_mask/handle.hpp"
#include "logic/data_mask/mask.hpp"
#include "logic/data_mask/pseudonym_key.hpp"

namespace talvorlib::ui::trans::data_mask {

using logic::data_mask::Mask;

// How many rows under the header rows the preview shows.
inline constexpr std::size_t sample_rows = 20;

struct SheetPreview {
    std::string name;
    std::uint32_t columns = 0;
    std::vector<std::string> headers;           // per column, the header rows' texts joined
    std::vector<std::vector<std::string>> rows;  // the first rows below the header, as text
    // Column (one-based) -> mask: the suggestions at first, then what the user chose.
    std::map<std::uint32_t, Mask> chosen;
    std::map<std::uint32_t, Mask> suggested;
};

struct MaskPreview {
    std::filesystem::path file;
    std::uint32_t header_rows = 1;
    std::vector<SheetPreview> sheets;
    // Why the workbook cannot be read; no sheets then.
    std::optional<logic::common::Failure> failure;

    bool failed() const { return failure.has_value(); }
    bool shows(const std::filesystem::path& first_file, std::uint32_t header_rows_chosen) const {
        return file == first_file && header_rows == header_rows_chosen;
    }
};

// Reads every sheet of `file`: its first rows and the suggestions, chosen.
MaskPreview read_preview(const std::filesystem::path& file, std::uint32_t header_rows,
                         std::size_t rows = sample_rows);

// The kinds the page offers: those without a parameter (keep:F:L and
// replace:TEXT are the command line's).
const std::vector<Mask>& offered_masks();

// The engine's rules for every chosen column: sheet name and column letters.
std::vector<logic::data_mask::handle::ColumnRule> rules_of(const MaskPreview& preview);

// What the engine makes of a sample value; pseudonyms under the page's own
// key, so they show the shape, not the tokens of the run.
std::string sample_of(const Mask& mask, const std::string& text, const logic::data_mask::PseudonymKey& key);

}  // namespace talvorlib::ui::trans::data_mask
