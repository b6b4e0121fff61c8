#pragma once

#include <string_view>

namespace talvorlib::ui::about {

inline constexpr std::string_view version = "0.5.3";
// Who makes the tool, as the about page and the status bar name it.
inline constexpr std::string_view maker = "Talvor 工作室";

// The maker line and "版本: 0.5.3".
void show_about();

} // namespace talvorlib::ui::about
