// run_process for the Windows build of the tests (run under wine): the same
// contract as process.cpp, on CreateProcessW for Windows programs; the build
// machine's programs (/usr/bin/python3, soffice) go through /bin/sh.

#include "support/process.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

namespace test_support {

namespace {

// Two calls: the first measures the UTF-16 length, the second converts into a buffer of exactly
// that size. Empty text returns at once, without either call.
std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

// One argument as CommandLineToArgvW and the C runtime split it again.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    // Text with no space, tab, line feed, vertical tab or quote goes in as it is. An empty
    // argument is quoted, so it still arrives as an empty argument.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += arg[i];
    }
    line += L'"';
}

// Names compare without case on Windows; the block is sorted as CreateProcessW expects.
struct NoCase {
    // With _wcsicmp, PATH and Path are one key, so an option replaces the inherited variable
    // whatever its case.
    bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
};

// Merges the environment like the POSIX version, but in UTF-16. It yields the block that
// CREATE_UNICODE_ENVIRONMENT expects: each NAME=VALUE ends in a NUL, and one more NUL ends the
// block.
std::wstring environment_block(const ProcessOptions& options) {
    std::map<std::wstring, std::wstring, NoCase> vars;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        // The system block is a run of NUL-terminated entries that ends at an empty one.
        for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
            const std::wstring text(entry);
            const auto eq = text.find(L'=', 1);  // "=C:=C:\..." entries start with '='
            if (eq != std::wstring::npos) vars[text.substr(0, eq)] = text.substr(eq + 1);
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : options.env) vars[widen(name)] = widen(value);
    std::wstring result;
    for (const auto& [name, value] : vars) {
        result += name + L'=' + value;
        result += L'\0';
    }
    result += L'\0';
    return result;
}

// Closes its handle when it goes out of scope. reset treats both null and INVALID_HANDLE_VALUE as
// empty, so early returns close whichever pipes were already made.
struct Handle {
    HANDLE value = nullptr;
    ~Handle() { reset(); }
    void reset() {
        if (value != nullptr && value != INVALID_HANDLE_VALUE) CloseHandle(value);
        value = nullptr;
    }
};

// The system's message for the last error, allocated by FormatMessageW and converted to UTF-8 with
// trailing line breaks removed. When no message is found, the text is "error N".
std::string last_error_text() {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, GetLastError(), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result = "error " + std::to_string(GetLastError());
    if (text != nullptr) {
        const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        // The length counts the terminating NUL, which the std::string does not hold.
        std::string utf8(static_cast<std::size_t>(std::max(length - 1, 0)), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), length, nullptr, nullptr);
        LocalFree(text);
        while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r')) utf8.pop_back();
        result = utf8;
    }
    return result;
}

// ReadFile on a pipe fails or returns 0 once every write end is closed. Each pipe gets its own
// thread, so a full pipe cannot block the child.
void drain(HANDLE pipe, std::string& into) {
    char buffer[8192];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
}

// Wine's path of the build machine for a Windows path, or empty when not under wine.
std::string unix_name(const std::filesystem::path& path) {
    using UnixName = char* (*)(const wchar_t*);
    // wine_get_unix_file_name is looked up at run time and is present only under Wine. An empty
    // result therefore also means that we are not running under Wine.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto convert = kernel == nullptr ? nullptr
                                     : reinterpret_cast<UnixName>(reinterpret_cast<void*>(
                                           GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (convert == nullptr) return {};
    char* name = convert(std::filesystem::absolute(path).c_str());
    if (name == nullptr) return {};
    std::string text(name);
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// Wraps the text in single quotes. Each quote inside closes the quoting, adds an escaped quote and
// reopens it: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A missing or unreadable file gives empty text, which the caller reads as no output or no status.
std::string read_all(const std::filesystem::path& path) {
    std::string bytes;
    if (std::FILE* file = _wfopen(path.c_str(), L"rb")) {
        char buffer[8192];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

// Wine starts a program of the build machine (python3, soffice) natively but
// neither connects its pipes nor lets us wait for it; so it runs under
// /bin/sh with its outputs and exit status in files, which we wait for.
std::expected<ProcessOutput, std::string> run_build_machine_program(const std::vector<std::string>& argv,
                                                                    const ProcessOptions& options) {
    // One folder per call, named from the process id and tick count. It holds the files in, out,
    // err and status.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("talvor-run-" + std::to_string(GetCurrentProcessId()) + "-" +
                                                  std::to_string(GetTickCount64()));
    std::filesystem::create_directories(folder);
    const std::string unix_folder = unix_name(folder);
    if (unix_folder.empty()) return std::unexpected("cannot start " + argv[0] + ": not running under wine");
    std::string script;
    // Example for {"python3", "x y"}: cd 'dir' && exec 0<'/dev/null'; 'python3' 'x y' >'.../out'
    // 2>'.../err'; echo $? >'.../status.part' && mv it to '.../status'. The rename means the wait
    // below never sees a half-written status.
    if (!options.working_dir.empty()) script += "cd " + shell_quoted(unix_name(options.working_dir)) + " && ";
    script += "exec 0<" + shell_quoted(options.input ? unix_folder + "/in" : "/dev/null") + "; ";
    // Names go in unquoted; only the values are quoted.
    for (const auto& [name, value] : options.env) script += "export " + name + "=" + shell_quoted(value) + "; ";
    for (const std::string& arg : argv) script += shell_quoted(arg) + " ";
    script += ">" + shell_quoted(unix_folder + "/out") + " 2>" + shell_quoted(unix_folder + "/err") + "; echo $? >" +
              shell_quoted(unix_folder + "/status.part") + " && mv " + shell_quoted(unix_folder + "/status.part") +
              " " + shell_quoted(unix_folder + "/status");
    // Written before the shell starts, so the file exists when the script redirects input from it.
    if (options.input) {
        if (std::FILE* file = _wfopen((folder / "in").c_str(), L"wb")) {
            std::fwrite(options.input->data(), 1, options.input->size(), file);
            std::fclose(file);
        }
    }
    std::wstring command_line;
    // The whole script is a single argument to /bin/sh -c, quoted for the Windows command line.
    for (const std::string& arg : {std::string("/bin/sh"), std::string("-c"), script}) append_quoted(command_line, widen(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process)) {
        return std::unexpected("cannot start " + argv[0] + ": " + last_error_text());
    }
    // Both handles are closed at once, since the end of the run is detected by the status file
    // appearing.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ProcessOutput output;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    std::error_code error;
    while (!std::filesystem::exists(folder / "status", error)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            output.timed_out = true;
            break;
        }
        Sleep(10);
    }
    output.out = read_all(folder / "out");
    output.err = read_all(folder / "err");
    const std::string status = read_all(folder / "status");
    // A missing status, for example after a timeout, gives -1.
    output.exit_code = status.empty() ? -1 : std::atoi(status.c_str());
    // The shell reports a program it cannot find as 127.
    if (output.exit_code == 127 && output.out.empty()) {
        std::filesystem::remove_all(folder, error);
        return std::unexpected("cannot start " + argv[0] + ": " + output.err);
    }
    // After a timeout the shell was not stopped and may still write into the folder, so the folder
    // is kept.
    if (!output.timed_out) std::filesystem::remove_all(folder, error);
    return output;
}

}  // namespace

std::string ProcessOutput::describe() const {
    std::string text = "exit " + std::to_string(exit_code);
    if (timed_out) text += " (timed out)";
    if (!err.empty()) {
        text += ": " + err;
    } else if (!out.empty()) {
        text += ": " + out;
    }
    return text;
}

std::expected<ProcessOutput, std::string> run_process(const std::vector<std::string>& argv,
                                                      const ProcessOptions& options) {
    if (argv.empty()) return std::unexpected("run_process: empty argument vector");
    // talvor-cli and the like are ours, built for Windows beside the tests.
    std::error_code error;
    // A name ending in .exe, or one with an existing NAME.exe beside it, is run directly.
    const bool windows_program = argv[0].ends_with(".exe") ||
                                 std::filesystem::is_regular_file(std::filesystem::path(argv[0] + ".exe"), error);
    // An absolute Unix-style path, or soffice, goes through the shell, but only when the current
    // folder maps to a Unix path, that is, under Wine.
    const bool build_machine_program = !windows_program && (argv[0].starts_with('/') || argv[0] == "soffice");
    if (build_machine_program && !unix_name(std::filesystem::current_path()).empty()) {
        return run_build_machine_program(argv, options);
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle out_read, out_write, err_read, err_write, in_read, in_write;
    if (!CreatePipe(&out_read.value, &out_write.value, &inherit, 0) ||
        !CreatePipe(&err_read.value, &err_write.value, &inherit, 0) ||
        !CreatePipe(&in_read.value, &in_write.value, &inherit, 0)) {
        return std::unexpected("pipe: " + last_error_text());
    }
    // The child inherits only its ends.
    SetHandleInformation(out_read.value, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read.value, HANDLE_FLAG_INHERIT, 0);
    // The parent's write end of the input pipe is not inherited either, so the child sees end of
    // file on its input once we close it.
    SetHandleInformation(in_write.value, HANDLE_FLAG_INHERIT, 0);

    std::wstring command_line;
    for (const std::string& arg : argv) append_quoted(command_line, widen(arg));
    std::wstring environment = environment_block(options);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read.value;
    startup.hStdOutput = out_write.value;
    startup.hStdError = err_write.value;
    PROCESS_INFORMATION process{};
    const std::wstring working = options.working_dir.empty() ? std::wstring() : options.working_dir.wstring();
    // Inheritance must be on for the standard handles to reach the child. A null working folder
    // means the caller's.
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                        working.empty() ? nullptr : working.c_str(), &startup, &process)) {
        return std::unexpected("cannot start " + argv[0] + ": " + last_error_text());
    }
    Handle process_handle{process.hProcess};
    Handle thread_handle{process.hThread};
    // Closing our copies of the child's ends lets the readers see end of file once the child
    // exits.
    out_write.reset();
    err_write.reset();
    in_read.reset();

    ProcessOutput output;
    // The readers start before the input is written, so a child that fills an output pipe while we
    // are still writing its input does not block both sides.
    std::thread out_reader(drain, out_read.value, std::ref(output.out));
    std::thread err_reader(drain, err_read.value, std::ref(output.err));
    if (options.input) {
        DWORD written = 0;
        WriteFile(in_write.value, options.input->data(), static_cast<DWORD>(options.input->size()), &written, nullptr);
    }
    in_write.reset();

    // Clamped below INFINITE, so a very long timeout is never read as waiting forever. The default
    // 120000 ms passes through unchanged.
    const auto milliseconds = static_cast<DWORD>(std::min<long long>(options.timeout.count(), INFINITE - 1));
    if (WaitForSingleObject(process.hProcess, milliseconds) == WAIT_TIMEOUT) {
        output.timed_out = true;
        // Exit code 137 matches the 128 + SIGKILL that the POSIX version reports for a kill.
        TerminateProcess(process.hProcess, 137);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    out_reader.join();
    err_reader.join();
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    output.exit_code = static_cast<int>(code);
    return output;
}

}  // namespace test_support
