#pragma once
// Runs a child process with an argument vector (never through a shell),
// collects its standard output and error, and kills it when it runs too long.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct ProcessOptions {
    // The child and everything it started are killed after this long.
    std::chrono::milliseconds timeout = std::chrono::seconds(120);
    // Working folder of the child; the caller's when empty.
    std::filesystem::path working_dir;
    // Variables set (or replaced) in the child's environment on top of ours.
    std::vector<std::pair<std::string, std::string>> env;
    // Fed to the child's standard input; /dev/null when absent.
    std::optional<std::string> input;
};

struct ProcessOutput {
    // The exit code, or 128 + signal number when a signal ended the child.
    int exit_code = -1;
    bool timed_out = false;
    std::string out;
    std::string err;

    bool ok() const { return exit_code == 0 && !timed_out; }
    // "exit 1 (timed out): <stderr>" for failure messages in tests.
    std::string describe() const;
};

// argv[0] is looked up on PATH when it has no slash. The error is only about
// starting the child (no such program); a child that fails is a ProcessOutput.
std::expected<ProcessOutput, std::string> run_process(const std::vector<std::string>& argv,
                                                      const ProcessOptions& options = {});

}  // namespace test_support
