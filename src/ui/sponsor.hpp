#pragma once

namespace talvorlib::ui::sponsor {

// "支持我们", the thank-you text with the three ways to help, and the two
// payment pictures.
void show_sponsor();
// The two payment pictures side by side, each at most 160 points wide.
void show_sponsor_image();

} // namespace talvorlib::ui::sponsor
