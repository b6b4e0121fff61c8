// Opens the program's native open-files dialog (the common item dialog) with
// a Chinese title, starting in the folder given, and prints what it returns:
// "picked\t<path>" per file as UTF-8, "cancelled", or "error\t<text>".
// tests/windows/wine_window.py drives it under wine.

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <core_utils/utf8_path.hpp>
#include <path_picker/dialogs.hpp>

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc != 2) {
        std::fputs("usage: dialog_probe START_FOLDER\n", stderr);
        return 2;
    }
    path_picker::dialogs::OpenFilesRequest request;
    request.title = "选择工作簿";
    request.filters = {{"Excel 工作簿", {"xlsx"}}};
    request.start_folder = std::filesystem::path(argv[1]);
    auto picked = path_picker::dialogs::native_dialogs().pick_files(request);
    if (!picked) {
        std::printf("error\t%s\n", picked.error().c_str());
        return 1;
    }
    if (picked->empty()) std::puts("cancelled");
    for (const auto& path : *picked) std::printf("picked\t%s\n", core_utils::utf8_path::to_utf8(path).c_str());
    return 0;
}
