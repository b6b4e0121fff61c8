/*
 * Turns a command's argument list into an Arguments record and carries an engine command from
 * parsing to its exit code. parse_arguments walks the arguments once against "-o" plus the
 * command's extra options and stops at the first problem with a Usage outcome. Only after that
 * loop does it check that -o, every required option and at least one input are present.
 * run_engine_command parses first and prints help or the usage error before logging exists. It
 * then sets up logging, runs the job with a ProgressLine fed through the Progress callback, and
 * maps the result to exit_success, exit_failure or exit_usage. usage_line and help_text build
 * their text from the same CommandDef as the parser.
 */
#include "cli/cli_common.hpp"

#include <unistd.h>

#include <cctype>
#include <string>

#include <core_utils/log.hpp>
#include <fmt/format.h>

#include "logic/common/failure.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::cli {

namespace {

// Shared by parsing, the usage line and the help text. parse_arguments puts it first in its option
// list, so "-o" and "--output" are tried before any extra option.
constexpr OptionDef output_option{"-o", "--output", "OUT", "the workbook to write (never one of the inputs)"};

// Matches "-o", "--output" or "--output=VALUE"; the value, when glued on, is returned in `inline_value`.
bool matches(const OptionDef& option, std::string_view arg, std::string_view& inline_value, bool& has_inline) {
    // Cleared first, so the caller never sees a flag left over from an earlier candidate.
    has_inline = false;
    // The empty test on the short flag keeps an option with only a long name from matching on its
    // missing short flag.
    if ((!option.flag.empty() && arg == option.flag) || arg == option.long_flag) return true;
    // The size test needs at least one character after "=". "--output=a.xlsx" yields the inline
    // value "a.xlsx". "--output=" matches nothing here and ends as an unknown option. "--outputx"
    // fails the '=' test.
    if (!option.long_flag.empty() && arg.size() > option.long_flag.size() + 1 && arg.starts_with(option.long_flag) &&
        arg[option.long_flag.size()] == '=') {
        inline_value = arg.substr(option.long_flag.size() + 1);
        has_inline = true;
        return true;
    }
    return false;
}

// Callers return this outcome at once, so parsing reports only the first problem it meets.
ParseOutcome usage_problem(std::string problem) {
    ParseOutcome outcome;
    outcome.kind = ParseOutcome::Kind::Usage;
    outcome.problem = std::move(problem);
    return outcome;
}

// For extract this gives "usage: talvor-cli extract -r RULES -o OUT IN...". Optional options are
// bracketed and switches show no value name, as in "[--auto]". "-o OUT IN..." always comes last.
std::string usage_line(const CommandDef& command_def) {
    std::string line = fmt::format("usage: talvor-cli {}", command_def.name);
    for (const auto& option : command_def.extra_options) {
        std::string shown(option.key());
        if (!option.is_switch()) shown += fmt::format(" {}", option.value_name);
        line += option.optional ? fmt::format(" [{}]", shown) : fmt::format(" {}", shown);
    }
    line += fmt::format(" {} {} IN...", output_option.flag, output_option.value_name);
    return line;
}

}  // namespace

// A missing key returns a function-local static empty string, so the reference stays valid however
// long the caller keeps it. A given switch also yields "", and only has() tells the two apart.
const std::string& Arguments::value(std::string_view flag) const {
    static const std::string none;
    auto found = values.find(flag);
    return found == values.end() ? none : found->second;
}

// Like value(): an option never given returns a static empty list rather than inserting one into
// lists.
const std::vector<std::string>& Arguments::all(std::string_view flag) const {
    static const std::vector<std::string> none;
    auto found = lists.find(flag);
    return found == lists.end() ? none : found->second;
}

ParseOutcome parse_arguments(const CommandDef& command_def, std::span<const std::string_view> args) {
    std::vector<OptionDef> options{output_option};
    options.insert(options.end(), command_def.extra_options.begin(), command_def.extra_options.end());

    // Starts as Run. Every failure below returns a fresh outcome from usage_problem instead of
    // changing this one.
    ParseOutcome outcome;
    outcome.kind = ParseOutcome::Kind::Run;
    bool output_seen = false;
    bool only_inputs = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // An argument not starting with '-' is an input, and so are "", a lone "-" and everything
        // after "--". So "-h" after "--" is taken as a file name.
        if (only_inputs || arg.empty() || arg == "-" || arg.front() != '-') {
            outcome.arguments.inputs.push_back(utils::xlsx::path::from_utf8(arg));
            continue;
        }
        if (arg == "--") {
            only_inputs = true;
            continue;
        }
        // Help returns as soon as it is seen, but only if no earlier argument has already failed.
        // "-x -h" is a usage error, while "-h -x" prints help.
        if (arg == "-h" || arg == "--help") {
            outcome.kind = ParseOutcome::Kind::Help;
            return outcome;
        }
        const OptionDef* option = nullptr;
        std::string_view value;
        bool has_inline = false;
        // The first matching option wins, tried in list order with -o first.
        for (const auto& candidate : options) {
            if (matches(candidate, arg, value, has_inline)) {
                option = &candidate;
                break;
            }
        }
        if (option == nullptr) return usage_problem(fmt::format("unknown option '{}'", arg));
        if (option->is_switch()) {
            if (has_inline) return usage_problem(fmt::format("option {} takes no value", option->key()));
            // A switch is stored with an empty value. The emplace result catches a switch given
            // twice.
            auto [_, inserted] = outcome.arguments.values.emplace(std::string(option->key()), std::string());
            if (!inserted) return usage_problem(fmt::format("option {} given more than once", option->key()));
            continue;
        }
        if (!has_inline) {
            // A flag in the last position has no value. Otherwise the next argument is taken
            // whatever it looks like, so "-o -r" makes "-r" the output.
            if (i + 1 == args.size()) return usage_problem(fmt::format("option {} needs a value", option->key()));
            value = args[++i];
        }
        // An inline value is never empty after matches(), so this catches an empty separate
        // argument such as -o "".
        if (value.empty()) return usage_problem(fmt::format("option {} needs a value", option->key()));
        // Comparing the short flag covers -o, --output and --output=OUT alike, since all three
        // match the same OptionDef.
        if (option->flag == output_option.flag) {
            if (output_seen) return usage_problem("option -o given more than once");
            output_seen = true;
            outcome.arguments.output = utils::xlsx::path::from_utf8(value);
        } else if (option->repeatable) {
            // emplace leaves an existing key alone, so values keeps only the first value. has()
            // and value() therefore still work for a repeatable option, while lists gets every
            // value in order.
            outcome.arguments.values.emplace(std::string(option->key()), std::string(value));
            outcome.arguments.lists[std::string(option->key())].emplace_back(value);
        } else {
            auto [_, inserted] = outcome.arguments.values.emplace(std::string(option->key()), std::string(value));
            if (!inserted) return usage_problem(fmt::format("option {} given more than once", option->key()));
        }
    }
    // The checks after the loop run in a fixed order: -o present, its ending, required extra
    // options, inputs present, input count. The first one that fails is the one reported.
    if (!output_seen) return usage_problem("missing -o OUT");
    {
        // The output is always an .xlsx workbook: a legacy name would mislabel it.
        std::string ending = utils::xlsx::path::to_utf8(outcome.arguments.output.extension());
        // Lowercased so that "OUT.XLS" gives ".xls" and is refused just like "out.xls".
        for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ending == ".xls" || ending == ".et") {
            // The Failure is built only for its display() text, which prefixes the message.
            const logic::common::Failure refused{logic::common::FailureKind::OutputLegacyName,
                                                 outcome.arguments.output, {}, {}};
            return usage_problem(fmt::format("{}: OUT cannot be an {} file: the output is always an .xlsx workbook "
                                             "(give OUT the ending .xlsx)",
                                             refused.display(), ending));
        }
    }
    // Only extra options are checked here; -o was covered above.
    for (const auto& option : command_def.extra_options) {
        if (!option.optional && !outcome.arguments.values.contains(option.key())) {
            return usage_problem(fmt::format("missing {} {}", option.key(), option.value_name));
        }
    }
    if (outcome.arguments.inputs.empty()) return usage_problem("no input files given");
    // max_inputs defaults to the largest size_t, so a command without a limit never reaches this
    // error.
    if (outcome.arguments.inputs.size() > command_def.max_inputs) {
        return usage_problem(fmt::format("at most {} input files, {} given", command_def.max_inputs,
                                         outcome.arguments.inputs.size()));
    }
    return outcome;
}

std::string help_text(const CommandDef& command_def) {
    std::string text = fmt::format("{}\n\n{}\n", usage_line(command_def), command_def.summary);
    if (!command_def.description.empty()) text += fmt::format("\n{}\n", command_def.description);
    text += "\noptions:\n";
    // {:<24} pads the names to 24 columns. A longer name is not cut; it pushes its help text to
    // the right.
    auto add_option = [&text](const OptionDef& option) {
        std::string names = option.flag.empty() ? std::string(option.long_flag)
                                                 : fmt::format("{}, {}", option.flag, option.long_flag);
        if (!option.is_switch()) names += fmt::format(" {}", option.value_name);
        text += fmt::format("  {:<24} {}\n", names, option.help);
    };
    for (const auto& option : command_def.extra_options) add_option(option);
    // A copy, so a command's output_help changes only its own help text and not the shared
    // constant.
    OptionDef output = output_option;
    if (!command_def.output_help.empty()) output.help = command_def.output_help;
    add_option(output);
    text += fmt::format("  {:<24} {}\n", "-h, --help", "show this help");
    text +=
        "\nLog records go to standard error at level \"warn\"; set SPDLOG_LEVEL (e.g. info, debug)\n"
        "to see more. Exit status: 0 done, 1 the job failed, 2 bad usage.\n";
    return text;
}

// Decided once: if the stream is not a terminal when the object is built, update and finish do
// nothing for its whole life.
ProgressLine::ProgressLine(std::FILE* stream) : m_stream(stream), m_active(::isatty(::fileno(stream)) == 1) {}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::update(std::size_t done, std::size_t total) {
    if (!m_active) return;
    // "\r" returns to the start of the line, so each update overwrites the last one. The flush
    // shows it at once, because no newline ever ends the line.
    std::fprintf(m_stream, "\rfiles %zu / %zu", done, total);
    std::fflush(m_stream);
    m_started = true;
}

// Ends the line only when update has written something. Resetting m_started makes a second call,
// such as the destructor's after an explicit finish, write nothing.
void ProgressLine::finish() {
    if (!m_active || !m_started) return;
    std::fputc('\n', m_stream);
    std::fflush(m_stream);
    m_started = false;
}

int run_engine_command(const CommandDef& command_def, std::span<const std::string_view> args, const Job& job) {
    ParseOutcome parsed = parse_arguments(command_def, args);
    // Help and usage errors are handled before logging is set up, so they cannot fail on logging.
    switch (parsed.kind) {
        case ParseOutcome::Kind::Help:
            std::fputs(help_text(command_def).c_str(), stdout);
            return exit_success;
        case ParseOutcome::Kind::Usage:
            std::fprintf(stderr, "talvor-cli %.*s: %s\n%s\n'talvor-cli %.*s --help' explains more.\n",
                         static_cast<int>(command_def.name.size()), command_def.name.data(), parsed.problem.c_str(),
                         usage_line(command_def).c_str(), static_cast<int>(command_def.name.size()), command_def.name.data());
            return exit_usage;
        case ParseOutcome::Kind::Run: break;
    }

    // A logging setup failure counts as exit_usage, not exit_failure, and the job never runs.
    if (auto logging = core_utils::log::init_stderr("warn"); !logging) {
        std::fprintf(stderr, "talvor-cli %.*s: cannot set up logging: %s\n", static_cast<int>(command_def.name.size()),
                     command_def.name.data(), logging.error().c_str());
        return exit_usage;
    }

    ProgressLine progress_line(stderr);
    // The callback holds progress_line by reference, so the job must not keep it after it returns.
    Progress progress = [&progress_line](std::size_t done, std::size_t total) { progress_line.update(done, total); };
    defs::error::Result<void> result = job(parsed.arguments, progress);
    // Ended before logs are flushed and errors printed, so those start on a line of their own
    // rather than after "files n / m".
    progress_line.finish();
    core_utils::log::flush();
    if (!result) {
        std::fprintf(stderr, "talvor-cli %.*s: %s\n", static_cast<int>(command_def.name.size()), command_def.name.data(),
                     logic::common::for_user(result.error()).chain().c_str());
        return exit_failure;
    }
    return exit_success;
}

}  // namespace talvorlib::cli
