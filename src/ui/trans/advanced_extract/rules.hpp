#pragma once
// What the join mode's first two steps do: the input files under the slugs
// "A".."Z" (the engine's input, Config), and the sheet-by-sheet rule building
// (checklist, key and data columns, "清空", "下一个表单", the preview of the
// current sheet), which writes the rules into the Config and keeps the rest on
// the rule step's JoinScreen. Plain functions, so tests call them without a window.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <path_picker/dialogs.hpp>

#include "defs/event.hpp"
#include "defs/table/coordinate.hpp"
#include "logic/advanced_extract/config.hpp"
#include "ui/trans/advanced_extract/screen.hpp"

namespace talvorlib::ui::trans::advanced_extract::steps {

using defs::event::AppEventHandler;
using logic::advanced_extract::Config;

// Up to this many workbooks, under the slugs "A".."Z".
inline constexpr std::size_t most_input_files = 26;
// Every sheet of this mode is read by this name.
inline constexpr std::string_view sheet_name = "Sheet1";

// The two tasks of every sheet in the checklist.
inline constexpr std::string_view key_task = "当前表单的关联列";
inline constexpr std::string_view data_task = "当前表单需要导出的数据列";

// "A" for 0, "B" for 1, ... "Z" for 25.
std::string file_slug(std::size_t position);

// The dialog's answer: the first 26 files under "A".."Z", replacing the whole
// earlier choice. A choice that differs from the one before drops the rules
// and sheet parameters, so no rule names a file the user no longer chose (the
// rule step then starts its screen over too: follow_files). Posts "已选择 {} 个源文件" and,
// when files were left out, which and how many.
void take_input_files(Config& config, std::vector<std::filesystem::path> chosen, const AppEventHandler* handler);
// "选择源文件" clicked: asks the dialog, then take_input_files. Cancelling
// changes nothing. True when a choice was taken.
bool choose_input_files(path_picker::dialogs::FileDialogs& dialogs, const AppEventHandler* handler, Config& config);

// Other files than the screen was made for: the checklist, the loaded
// sheets, the key column and the current sheet start over (the header rows
// chosen stay). Nothing changes while the files stay the same.
void follow_files(const Config& config, JoinScreen& screen);

// One item per input file, titled with its path, with the key-column task and
// the data-columns task, both pending.
void build_checklist(const Config& config, JoinScreen& screen);
// Numbers items and tasks in one running count from 1 (item 1 with tasks 2
// and 3, item 4 with 5 and 6, ...) and outlines the first task not done.
void number_checklist(JoinScreen& screen);

// The red line over the controls: what the user is to pick next, or empty
// once every task is done.
std::string pending_hint(const JoinScreen& screen);

// "选择列": the first selected cell's column becomes a rule. The key-column
// task of the current sheet records the sheet's parameters and the key rule;
// otherwise a data column of the current sheet is added. The current sheet's
// pending task is then done. False when no cell is selected.
bool choose_column(Config& config, JoinScreen& screen);
// Adds the column of `column` (its row is ignored) as a data column of the
// current sheet and marks it in the preview.
void select_data_rule(const defs::table::coordinate::Coordinate& column, Config& config, JoinScreen& screen);
// "清空": the rule building starts over: no rules, no key column, no sheet
// parameters, every task pending, the first sheet current and shown again.
void clear_rules(Config& config, JoinScreen& screen);
// Whether "下一个表单" may be pressed: the current sheet's tasks are done and
// the next pending task is the next sheet's key column.
bool can_go_to_next_sheet(const Config& config, const JoinScreen& screen);
// "下一个表单".
void next_sheet(const Config& config, JoinScreen& screen);

// "关联列: C1" (empty without a key column) and
// "已选择的数据列: A.Sheet1.C1,A.Sheet1.D1,".
std::string key_column_summary(const JoinScreen& screen);
std::string data_columns_summary(const Config& config);

// Loads the current sheet into the preview once. A sheet that cannot be read
// is not read again every frame: the page shows why, naming the file, until
// the user asks to read it again. Returns the line to show under the preview
// (the failure, or the notice of a cut preview), empty when there is none.
std::string load_current_sheet(const Config& config, JoinScreen& screen);

// Whether current_sheet names an input file.
bool valid_sheet(const Config& config, const JoinScreen& screen);
// The slug of the current sheet; only for a valid one.
const std::string& current_slug(const Config& config, const JoinScreen& screen);
// "A.Sheet1": the key of a file's sheet parameters.
std::string sheet_key(std::string_view slug);
// "B（门店2.xlsx）": how the user recognises a file in a message.
std::string file_naming(std::string_view slug, const std::filesystem::path& path);
// Whether the current sheet's preview could not be read (its notice says why).
bool preview_failed(const JoinScreen& screen);

}  // namespace talvorlib::ui::trans::advanced_extract::steps
