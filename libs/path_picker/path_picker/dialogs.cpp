/*
 * Chooses the platform's dialog implementation at build time and keeps one shared instance for the
 * whole program.
 */
#include "path_picker/dialogs.hpp"

#ifdef _WIN32
#include "path_picker/windows_dialogs.hpp"
#else
#include "path_picker/zenity.hpp"
#endif

namespace path_picker::dialogs {

std::unique_ptr<FileDialogs> make_native_dialogs() {
#ifdef _WIN32
    return std::make_unique<windows::WindowsDialogs>();
#else
    return std::make_unique<zenity::ZenityDialogs>();
#endif
}

FileDialogs& native_dialogs() {
    // A function-local static, made once on first call under the language's thread-safe
    // initialisation.
    static const std::unique_ptr<FileDialogs> dialogs = make_native_dialogs();
    return *dialogs;
}

}  // namespace path_picker::dialogs
