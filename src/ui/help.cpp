#include "ui/help.hpp"

#include <limits>

#include <imgui.h>

#include <ui_kit/markdown.hpp>
#include <ui_kit/image.hpp>

namespace talvorlib::ui::help {

void show_help() {
    ui_kit::markdown::wrapped_text("感谢使用本工具，在使用过程中遇到的任何问题都可以使用以下方式联系作者。", 14.0f);
    // A missing picture is simply left out.
    (void)ui_kit::image::ImageViewer{"assets/qq.png", ImVec2(200.0f, std::numeric_limits<float>::infinity())}.show();
}

} // namespace talvorlib::ui::help
