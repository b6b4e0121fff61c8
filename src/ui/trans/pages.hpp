#pragma once
// Page functions every mode's wizard shares.

#include <deque>
#include <filesystem>

#include <ui_kit/scroll_list.hpp>

#include "defs/event.hpp"

namespace talvorlib::ui::trans {

// The file rows of the wizard pages.
using ui_kit::scroll_list::show_file_item;
using ui_kit::scroll_list::show_id_file_item;

// Proposes "output.xlsx" beside the first input while no output path is set;
// a path the user gave is never replaced.
void set_default_path(std::filesystem::path& output_file, const std::filesystem::path& first_input);

// The processing log: a scroll area (at most 300 points high) of framed
// lines, oldest at the top, each with its time in small grey text. Each line
// drawn also goes to the file log at Debug level as "event: <line>".
void show_logs(const std::deque<defs::event::MyEvent>& logs);

// The closing page's content: "🎉 转换完成！" and the feedback card.
void show_trans_finished();

}  // namespace talvorlib::ui::trans
