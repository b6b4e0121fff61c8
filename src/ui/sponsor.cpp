/*
 * Draws the support page: a title, a scrolling area with the thank-you text and three bullets, and
 * the two payment pictures, which the feedback card also uses.
 */
#include "ui/sponsor.hpp"

#include <limits>

#include <imgui.h>

#include <ui_kit/fonts.hpp>
#include <ui_kit/image.hpp>
#include <ui_kit/markdown.hpp>
#include <ui_kit/scale.hpp>

namespace talvorlib::ui::sponsor {

namespace {

using ui_kit::scale::px;

// Passed as the height limit, so the 160-point width is the only bound on each picture.
constexpr float k_unbounded = std::numeric_limits<float>::infinity();

void separator_with_spacing(float spacing) {
    ImGui::Dummy(ImVec2(0.0f, px(spacing * 0.5f)));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, px(spacing * 0.5f)));
}

void wrapped(const char* text) { ui_kit::markdown::wrapped_text(text, 14.0f); }

void bullet(const char* text) {
    ImGui::Bullet();
    ImGui::SameLine();
    wrapped(text);
}

} // namespace

void show_sponsor() {
    ui_kit::fonts::text(18.0f, "支持我们");
    separator_with_spacing(6.0f);
    // A size of zero fills the space left in the window, so the text and pictures scroll when they
    // do not fit.
    ImGui::BeginChild("##sponsor_scroll", ImVec2(0.0f, 0.0f), false);
    {
        wrapped("感谢您使用 Talvor-Excel！这个工具由作者利用业余时间开发和维护，"
                "您的每一份支持都是它继续完善的动力。您可以通过以下方式支持我们：");
        ImGui::Dummy(ImVec2(0.0f, px(6.0f)));
        bullet("把它推荐给身边同样被表格困扰的同事和朋友；");
        bullet("在使用中遇到问题或有新的想法，欢迎加入交流群告诉作者；");
        bullet("如果它为您节省了时间，也可以请作者喝杯咖啡。");
        ImGui::Dummy(ImVec2(0.0f, px(10.0f)));
    }
    show_sponsor_image();
    ImGui::EndChild();
}

void show_sponsor_image() {
    // Fixed-fit sizing gives each column its picture's width, so the two pictures sit side by
    // side.
    if (ImGui::BeginTable("##sponsor_images", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableNextColumn();
        (void)ui_kit::image::ImageViewer{"assets/sponsor/wxpay.png", ImVec2(160.0f, k_unbounded)}.show();
        ImGui::TableNextColumn();
        (void)ui_kit::image::ImageViewer{"assets/sponsor/alipay.png", ImVec2(160.0f, k_unbounded)}.show();
        ImGui::EndTable();
    }
}

} // namespace talvorlib::ui::sponsor
