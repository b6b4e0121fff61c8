#pragma once
// Where the named widgets of the last frame were drawn, written to the file
// that TALVOR_UI_PROBE names, so a desktop test can click its way through the
// real window. Without the variable nothing is recorded.
//
// One line per widget, in drawing order: "1|0 x0 y0 x1 y1 label" (enabled or
// not, then the rectangle in window points). The file is replaced whole, and
// only when the frame's widgets differ from the last ones written.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <ui_kit/probe.hpp>

namespace talvor::desktop {

class ProbeFile final : public ui_kit::probe::Recorder {
public:
    // The recorder for TALVOR_UI_PROBE, installed; nullptr when it is not set.
    static std::unique_ptr<ProbeFile> from_environment();
    explicit ProbeFile(std::filesystem::path path);
    ~ProbeFile() override;

    void record(const ui_kit::probe::Item& item) override;
    // Called after each frame: writes the frame's widgets when they changed.
    void end_frame();

private:
    std::filesystem::path m_path;
    std::vector<std::string> m_current;
    std::vector<std::string> m_written;
};

}  // namespace talvor::desktop
