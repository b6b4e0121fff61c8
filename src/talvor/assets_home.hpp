#pragma once
// The program reads its pictures and texts as "assets/..." relative to the
// working directory. Started from a shortcut or a command prompt elsewhere,
// that directory has no assets/; the folder of the executable does.

#include <filesystem>
#include <optional>

namespace talvor {

// The folder to work from: `working` when it holds assets/, else
// `executable_folder` when that does; nothing when neither does (the pages
// then show their missing-picture texts).
std::optional<std::filesystem::path> assets_home(const std::filesystem::path& working,
                                                 const std::filesystem::path& executable_folder);

// The folder of the running executable; empty when the system does not say.
std::filesystem::path executable_folder();

}  // namespace talvor
