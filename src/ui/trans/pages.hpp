#pragma once
// Page functions every mode's wizard shares.

#include <deque>
#include <filesystem>
#include <string>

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
// lines, oldest at the top, each with its time in small grey text and its
// message wrapped within the area's width. A click selects a line; Ctrl+C
// copies the selected line, and the right button's menu "复制" the line under
// it (copied_text, through ImGui's clipboard, which the window hands to the
// system's). Each line drawn also goes to the file log at Debug level as
// "event: <line>".
void show_logs(const std::deque<defs::event::MyEvent>& logs);
// What copying a line puts on the clipboard: "<time>: <message>".
std::string copied_text(const defs::event::LogField& line);

// The lower half of every processing step: the heading "处理日志:" and a
// framed box with show_logs over the handler's lines. Draws nothing without a
// handler. The step drains the channel itself (handle_event) at the start of
// its content, so lines posted by this frame's click show from the next frame.
void show_processing_log(const defs::event::AppEventHandler* handler);

// The closing page's content: "🎉 转换完成！" and the feedback card.
void show_trans_finished();

}  // namespace talvorlib::ui::trans
