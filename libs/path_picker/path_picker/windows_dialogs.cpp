/*
 * Shows the Windows common item dialogs for opening files, saving one file and picking a folder,
 * and each call creates its own dialog inside a short-lived COM scope. The request's filters
 * become COMDLG_FILTERSPEC entries through FilterEntries, and prepare applies the title, the
 * filters and the start folder. Each method then adds its own option flags, shows the dialog
 * modally and turns the chosen shell items into filesystem paths. A user cancel gives an empty
 * result, not an error; any other failing HRESULT becomes a DialogError that names the step and
 * gives the code in hex.
 */
#include "path_picker/windows_dialogs.hpp"

#ifdef _WIN32

#include <string>
#include <vector>

#include <windows.h>
#include <shobjidl.h>

namespace path_picker::windows {

namespace {

// Converts UTF-8 to UTF-16 in two passes: the first call only measures the needed length, and the
// second fills a string of exactly that size. An empty input returns early.
std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

// Produces text shaped like "creating the save dialog failed (0x........)", with eight upper-case
// hex digits; the buffer holds those ten characters plus the terminator.
std::string hresult_text(const char* what, HRESULT result) {
    char code[16];
    wsprintfA(code, "0x%08lX", static_cast<unsigned long>(result));
    return std::string(what) + " failed (" + code + ")";
}

// COM for the calling thread, for the length of one dialog.
struct ComScope {
    // Apartment-threaded, as the shell dialogs require; when the thread already has COM in this
    // mode the call still succeeds (S_FALSE), and that success must be balanced too.
    HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ~ComScope() {
        // Uninitializes only after a successful init, so a thread already in another apartment
        // mode is left as it was.
        if (SUCCEEDED(result)) CoUninitialize();
    }
};

// Releases its interface when it leaves scope; out() hands the raw slot to creation calls that
// fill it.
template <class T>
struct ComPtr {
    T* pointer = nullptr;
    ~ComPtr() {
        if (pointer) pointer->Release();
    }
    T* operator->() const { return pointer; }
    T** out() { return &pointer; }
};

// Keeps the filter texts alive while the dialog holds pointers into them.
struct FilterEntries {
    std::vector<std::wstring> names;
    std::vector<std::wstring> patterns;
    std::vector<COMDLG_FILTERSPEC> entries;

    explicit FilterEntries(const std::vector<dialogs::FileFilter>& filters) {
        for (const dialogs::FileFilter& filter : filters) {
            // A filter without extensions is dropped, so there may be fewer entries than the
            // request has filters.
            if (filter.extensions.empty()) continue;
            std::string pattern;
            for (const std::string& extension : filter.extensions) {
                if (!pattern.empty()) pattern += ';';
                // For { "xls", "xlsx" } the pattern is "*.xls;*.xlsx".
                pattern += "*." + extension;
            }
            names.push_back(widen(filter.name));
            patterns.push_back(widen(pattern));
        }
        // Pointers are taken only after both vectors are complete, because a push_back can move
        // the strings and leave earlier c_str pointers dangling.
        for (std::size_t i = 0; i < names.size(); ++i) {
            entries.push_back(COMDLG_FILTERSPEC{names[i].c_str(), patterns[i].c_str()});
        }
    }
};

HRESULT prepare(IFileDialog* dialog, const std::string& title, const FilterEntries& filters,
                const std::optional<std::filesystem::path>& start_folder) {
    if (!title.empty()) dialog->SetTitle(widen(title).c_str());
    if (!filters.entries.empty()) {
        dialog->SetFileTypes(static_cast<UINT>(filters.entries.size()), filters.entries.data());
    }
    // When the folder cannot be parsed into a shell item, the dialog keeps its own default start
    // folder.
    if (start_folder) {
        ComPtr<IShellItem> folder;
        if (SUCCEEDED(SHCreateItemFromParsingName(start_folder->wstring().c_str(), nullptr,
                                                  IID_PPV_ARGS(folder.out())))) {
            dialog->SetFolder(folder.pointer);
        }
    }
    return S_OK;
}

// Asks for the file-system path; an item without one gives an empty path, and the text the shell
// allocated is freed with CoTaskMemFree.
std::filesystem::path item_path(IShellItem* item) {
    PWSTR text = nullptr;
    std::filesystem::path path;
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &text))) {
        path = std::filesystem::path(text);
        CoTaskMemFree(text);
    }
    return path;
}

}  // namespace

std::expected<std::vector<std::filesystem::path>, dialogs::DialogError> WindowsDialogs::pick_files(
    const dialogs::OpenFilesRequest& request) {
    // Declared before every ComPtr, so it is destroyed last, after all the interfaces have been
    // released.
    ComScope com;
    ComPtr<IFileOpenDialog> dialog;
    HRESULT result =
        CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.out()));
    if (FAILED(result)) return std::unexpected(hresult_text("creating the open dialog", result));
    FilterEntries filters(request.filters);
    prepare(dialog.pointer, request.title, filters, request.start_folder);
    FILEOPENDIALOGOPTIONS options = 0;
    // The existing options are read and then ORed with the new flags, so the dialog's defaults
    // stay in force.
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_ALLOWMULTISELECT | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST);
    result = dialog->Show(nullptr);
    // Closing or cancelling the dialog gives an empty list, not an error.
    if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::vector<std::filesystem::path>{};
    if (FAILED(result)) return std::unexpected(hresult_text("showing the open dialog", result));
    ComPtr<IShellItemArray> items;
    result = dialog->GetResults(items.out());
    if (FAILED(result)) return std::unexpected(hresult_text("reading the chosen files", result));
    DWORD count = 0;
    items->GetCount(&count);
    std::vector<std::filesystem::path> paths;
    // Items that cannot be fetched or that have no file-system path are skipped, so the list can
    // be shorter than count.
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IShellItem> item;
        if (SUCCEEDED(items->GetItemAt(i, item.out()))) {
            std::filesystem::path path = item_path(item.pointer);
            if (!path.empty()) paths.push_back(std::move(path));
        }
    }
    return paths;
}

std::expected<std::optional<std::filesystem::path>, dialogs::DialogError> WindowsDialogs::save_file(
    const dialogs::SaveFileRequest& request) {
    ComScope com;
    ComPtr<IFileSaveDialog> dialog;
    HRESULT result =
        CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.out()));
    if (FAILED(result)) return std::unexpected(hresult_text("creating the save dialog", result));
    FilterEntries filters(request.filters);
    prepare(dialog.pointer, request.title, filters, request.start_folder);
    // Fills the name box in advance; an empty name leaves it blank.
    if (!request.file_name.empty()) dialog->SetFileName(widen(request.file_name).c_str());
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // The dialog itself asks before it replaces an existing file.
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_OVERWRITEPROMPT);
    result = dialog->Show(nullptr);
    if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::filesystem::path>{};
    if (FAILED(result)) return std::unexpected(hresult_text("showing the save dialog", result));
    ComPtr<IShellItem> item;
    result = dialog->GetResult(item.out());
    if (FAILED(result)) return std::unexpected(hresult_text("reading the chosen file", result));
    // An item without a file-system path comes back as an empty path inside the optional, not as
    // nullopt.
    return std::optional<std::filesystem::path>(item_path(item.pointer));
}

std::expected<std::optional<std::filesystem::path>, dialogs::DialogError> WindowsDialogs::pick_folder(
    const dialogs::FolderRequest& request) {
    ComScope com;
    ComPtr<IFileOpenDialog> dialog;
    HRESULT result =
        CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.out()));
    if (FAILED(result)) return std::unexpected(hresult_text("creating the folder dialog", result));
    // Folders take no type filters, so an empty set is passed.
    const FilterEntries no_filters({});
    prepare(dialog.pointer, request.title, no_filters, request.start_folder);
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // FOS_PICKFOLDERS turns the open dialog into a folder chooser.
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    result = dialog->Show(nullptr);
    if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::filesystem::path>{};
    if (FAILED(result)) return std::unexpected(hresult_text("showing the folder dialog", result));
    ComPtr<IShellItem> item;
    result = dialog->GetResult(item.out());
    if (FAILED(result)) return std::unexpected(hresult_text("reading the chosen folder", result));
    return std::optional<std::filesystem::path>(item_path(item.pointer));
}

}  // namespace path_picker::windows

#endif  // _WIN32
