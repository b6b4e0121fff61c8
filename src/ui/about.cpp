/*
 * Draws the about page: the maker line and the version line, as plain text.
 */
#include "ui/about.hpp"

#include <string>

#include <imgui.h>

namespace talvorlib::ui::about {

void show_about() {
    const std::string maker_line = "作者: " + std::string(maker);
    const std::string version_line = "版本: " + std::string(version);
    ImGui::TextUnformatted(maker_line.c_str());
    ImGui::TextUnformatted(version_line.c_str());
}

} // namespace talvorlib::ui::about
