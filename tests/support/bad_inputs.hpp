#pragma once
// The inputs a user meets that no mode can read, each with the start of the
// Chinese line its failure shows: a table every mode's failure tests share.

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

struct BadInput {
    std::string name;
    std::filesystem::path path;
    // What the failure's line starts with (it goes on to say what to do).
    std::string line_start;
};

// Writes each bad input into `folder`, under Chinese names.
std::vector<BadInput> bad_inputs(const std::filesystem::path& folder);

}  // namespace test_support
