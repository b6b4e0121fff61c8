#pragma once
// What every engine command of talvor-cli shares: the "-o OUT IN..." command
// line, --help, logging to standard error, the progress line and the exit codes.
//
// A command describes itself with a CommandDef and hands run_engine_command
// the job to do with the parsed arguments:
//
//     int run_merge_book(std::span<const std::string_view> args) {
//         return run_engine_command(merge_book_def, args, [](const Arguments& a, const Progress& p) {
//             return multi_to_single_book::handle::run(a.inputs, a.output, p);
//         });
//     }

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "defs/error.hpp"

namespace talvorlib::cli {

enum ExitCode : int {
    exit_success = 0,
    exit_failure = 1,  // the job ran and failed; the reason is on standard error
    exit_usage = 2,    // the command line was wrong; nothing was read or written
};

// An option that takes one value, such as "-o OUT" or "-r RULES", or a switch
// that takes none ("--one-sheet"). Options are required unless marked
// optional; "-o" is always there and becomes Arguments::output.
struct OptionDef {
    std::string_view flag;        // "-r"; empty for an option with only a long name
    std::string_view long_flag;   // "--rules"
    std::string_view value_name;  // "RULES"; empty for a switch
    std::string_view help;        // one line for --help
    bool optional = false;
    // May be given more than once; every value is kept, in order (Arguments::all).
    bool repeatable = false;

    bool is_switch() const { return value_name.empty(); }
    // The name its value is kept under in Arguments::values: the short flag when it has one.
    std::string_view key() const { return flag.empty() ? long_flag : flag; }
};

struct CommandDef {
    std::string_view name;         // "merge-book"
    std::string_view summary;      // one line, also shown by the overall help
    std::string_view description;  // the paragraphs --help prints under the usage line
    std::vector<OptionDef> extra_options;  // beyond -o
    std::size_t max_inputs = static_cast<std::size_t>(-1);
    // What --help says of -o OUT, when OUT is not the workbook to write.
    std::string_view output_help = {};
};

struct Arguments {
    std::filesystem::path output;
    std::vector<std::filesystem::path> inputs;  // in the order given
    std::map<std::string, std::string, std::less<>> values;  // extra options by key ("-r"); "" for a switch
    std::map<std::string, std::vector<std::string>, std::less<>> lists;  // every value of a repeatable option

    // The value of an extra option; every required option is present after
    // parsing, an optional one absent gives "".
    const std::string& value(std::string_view flag) const;
    bool has(std::string_view flag) const { return values.contains(flag); }
    // Every value of a repeatable option, in the order given.
    const std::vector<std::string>& all(std::string_view flag) const;
};

// Reports files done out of the total while a job runs.
using Progress = std::function<void(std::size_t done, std::size_t total)>;

// Parsed command line, or that --help was asked for, or what was wrong.
struct ParseOutcome {
    enum class Kind { Run, Help, Usage } kind = Kind::Usage;
    Arguments arguments;
    std::string problem;  // for Kind::Usage
};

// Accepts "-o OUT", "--output OUT", "--output=OUT" (and likewise for the extra
// options), "-h"/"--help", and "--" after which everything is an input.
ParseOutcome parse_arguments(const CommandDef& command_def, std::span<const std::string_view> args);

// The full --help text of a command.
std::string help_text(const CommandDef& command_def);

// Prints "files done / total" on one line of the given stream, rewriting it in
// place; silent unless the stream is a terminal. finish() ends the line.
class ProgressLine {
public:
    explicit ProgressLine(std::FILE* stream);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void update(std::size_t done, std::size_t total);
    void finish();
    bool active() const { return m_active; }

private:
    std::FILE* m_stream;
    bool m_active;
    bool m_started = false;
};

using Job = std::function<defs::error::Result<void>(const Arguments&, const Progress&)>;

// Parses the arguments, prints help or a usage error, sets up logging to
// standard error ("warn" unless SPDLOG_LEVEL says otherwise; no log folder),
// runs the job with a progress line, and returns the exit code. A failed job
// prints "talvor-cli NAME: <the error chain>" on standard error.
int run_engine_command(const CommandDef& command_def, std::span<const std::string_view> args, const Job& job);

}  // namespace talvorlib::cli
