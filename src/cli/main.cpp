// talvor-cli: the engines of the desktop program, for batch use.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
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
