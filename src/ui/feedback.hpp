#pragma once

namespace talvorlib::ui::feedback {

// The card of the closing pages: where to report a bug, ask for a feature or
// say thanks, with the payment pictures. "🐛 遇到 Bug？" opens a pop-up with
// the help page.
void show_feedback_card();

} // namespace talvorlib::ui::feedback
