#include "ui/help.hpp"

#include <limits>

#include <imgui.h>

#include <ui_kit/fonts.hpp>
#include <ui_kit/image.hpp>

namespace talvorlib::ui::help {

void show_help() {
    {
        ui_kit::fonts::SizeScope size(14.0f);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted("感谢使用本工具，在使用过程中遇到的任何问题都可以使用以下方式联系作者。");
        ImGui::PopTextWrapPos();
    }
    // A missing picture is simply left out.
    (void)ui_kit::image::ImageViewer{"assets/qq.png", ImVec2(200.0f, std::numeric_limits<float>::infinity())}.show();
}

} // namespace talvorlib::ui::help
