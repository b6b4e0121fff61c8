// Any bytes as the settings file (settings.ini): read as settings or refused
// with a reason, never a crash. What is read must survive being written and
// read again, and so must the mode options taken from it, whatever values
// the file held: a value out of range is left out, never applied.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "talvor/mode_options.hpp"
#include "talvor/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using talvor::settings::Settings;
    namespace modes = talvor::mode_options;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto settings = Settings::from_text(text);
    if (!settings) return 0;

    const auto again = Settings::from_text(settings->to_text());
    if (!again || again->to_text() != settings->to_text()) std::abort();

    // The window's geometry as main reads it.
    for (const char* key : {"window.width", "window.height", "window.x", "window.y"}) (void)settings->number(key);

    const modes::ModeOptions options = modes::read(*settings);
    if (options.text.reading.header_rows && *options.text.reading.header_rows > modes::max_listed_header_rows) std::abort();
    if (options.mask.header_rows > modes::max_listed_header_rows) std::abort();
    if (options.mask.suffix.empty() || options.text.source_column.empty()) std::abort();
    Settings written;
    modes::write(options, written);
    const auto reread = Settings::from_text(written.to_text());
    if (!reread || modes::read(*reread) != options) std::abort();
    return 0;
}
