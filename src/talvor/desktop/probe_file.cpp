/*
 * Collects one text line per recorded widget during a frame and, when the frame ends, replaces the
 * probe file only if the lines differ from those last written. from_environment makes and installs
 * the recorder; the destructor uninstalls it only while it is still the installed one.
 */
#include "talvor/desktop/probe_file.hpp"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include <core_utils/utf8_path.hpp>
#include <fmt/format.h>

namespace talvor::desktop {

std::unique_ptr<ProbeFile> ProbeFile::from_environment() {
    const char* path = std::getenv("TALVOR_UI_PROBE");
    if (path == nullptr || *path == '\0') return nullptr;
    auto probe = std::make_unique<ProbeFile>(core_utils::utf8_path::from_utf8(path));
    ui_kit::probe::install(probe.get());
    return probe;
}

ProbeFile::ProbeFile(std::filesystem::path path) : m_path(std::move(path)) {}

ProbeFile::~ProbeFile() {
    if (ui_kit::probe::installed() == this) ui_kit::probe::install(nullptr);
}

void ProbeFile::record(const ui_kit::probe::Item& item) {
    // Coordinates are rounded to whole points by {:.0f}.
    m_current.push_back(fmt::format("{} {:.0f} {:.0f} {:.0f} {:.0f} {}", item.enabled ? 1 : 0, item.min.x, item.min.y,
                                    item.max.x, item.max.y, item.label));
}

void ProbeFile::end_frame() {
    if (m_current != m_written) {
        std::filesystem::path partial = m_path;
        partial += ".partial";
        {
            // The stream closes at the end of this block, so the file is complete before the
            // rename puts it in place.
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            for (const std::string& line : m_current) out << line << '\n';
        }
        std::error_code error;
        std::filesystem::rename(partial, m_path, error);
        m_written = m_current;
    }
    m_current.clear();
}

}  // namespace talvor::desktop
