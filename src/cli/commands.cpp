#include "cli/commands.hpp"

#include <array>

namespace talvorlib::cli {

// Each command's run function lives in a file of its own in this folder.

std::span<const Command> commands() {
    static constexpr std::array<Command, 0> table{};
    return table;
}

}  // namespace talvorlib::cli
