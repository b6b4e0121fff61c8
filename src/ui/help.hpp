#pragma once

namespace talvorlib::ui::help {

// How to reach the maker: a line of text and the contact code picture.
void show_help();

} // namespace talvorlib::ui::help
