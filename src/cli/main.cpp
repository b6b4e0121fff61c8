// talvor-cli: the engines of the desktop program, for batch use.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include <core_utils/heap.hpp>

#include "cli/commands.hpp"

namespace {

void print_help(std::FILE* out) {
    std::fputs("usage: talvor-cli COMMAND [ARGS...]\n\ncommands:\n", out);
    for (const auto& command : talvorlib::cli::commands()) {
        std::fprintf(out, "  %-14.*s %.*s\n", static_cast<int>(command.name.size()), command.name.data(),
                     static_cast<int>(command.summary.size()), command.summary.data());
    }
    std::fputs("\n'talvor-cli COMMAND --help' explains one command.\n", out);
}

int run(const std::vector<std::string_view>& args) {
    if (args.empty()) {
        print_help(stderr);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        print_help(stdout);
        return 0;
    }
    for (const auto& command : talvorlib::cli::commands()) {
        if (command.name == args[0]) {
            return command.run(std::span(args).subspan(1));
        }
    }
    std::fprintf(stderr, "talvor-cli: unknown command '%s'\n\n", std::string(args[0]).c_str());
    print_help(stderr);
    return 2;
}

#if defined(_WIN32)

std::string utf8_from_wide(const wchar_t* wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string text(static_cast<std::size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    return text;
}

}  // namespace

// Windows hands the arguments over as UTF-16; everything past here reads
// UTF-8, so Chinese file names survive whatever the ANSI code page is.
int wmain(int argc, wchar_t** argv) {
    core_utils::heap::set_up();
    std::vector<std::string> texts;
    for (int i = 1; i < argc; ++i) texts.push_back(utf8_from_wide(argv[i]));
    std::vector<std::string_view> args(texts.begin(), texts.end());
    // Bytes out as they are: no CR before each LF, and UTF-8 that a UTF-8
    // console shows as Chinese.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const UINT console_code_page = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    const int status = run(args);
    std::fflush(stdout);
    std::fflush(stderr);
    if (console_code_page != 0) SetConsoleOutputCP(console_code_page);
    return status;
}

#else

}  // namespace

int main(int argc, char** argv) {
    core_utils::heap::set_up();
    return run(std::vector<std::string_view>(argv + 1, argv + argc));
}

#endif
