#pragma once
// The subcommands of talvor-cli. Each takes the arguments after its name and
// returns the process exit code: 0 success, 1 the job failed, 2 bad usage.

#include <span>
#include <string_view>

namespace talvorlib::cli {

struct Command {
    std::string_view name;
    std::string_view summary;  // one line for the overall help
    int (*run)(std::span<const std::string_view> args);
};

// Every command the program knows, in the order the help lists them.
std::span<const Command> commands();

}  // namespace talvorlib::cli
