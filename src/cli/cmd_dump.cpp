// talvor-cli dump: every cell of a workbook as the engines see it, one line
// per cell, so a workbook can be compared with another reader's view or diffed.

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <xlsx/cell_ref.hpp>
#include <xlsx/workbook.hpp>

#include "logic/common/failure.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::cli {

namespace {

// Printed as is by --help. data() works with fputs because the view covers a whole string literal,
// which ends in a zero.
constexpr std::string_view dump_help =
    "usage: talvor-cli dump FILE [--sheet NAME]\n"
    "\n"
    "Prints one line per cell that FILE holds: the sheet name, the cell's A1\n"
    "address and its value as text, separated by tabs. Sheets come in workbook\n"
    "order (hidden ones too), cells by row, then by column. A formula cell shows\n"
    "its last computed value. Inside a field a tab is written \\t, a line break\n"
    "\\n, a carriage return \\r and a backslash \\\\.\n"
    "\n"
    "options:\n"
    "  --sheet NAME, --sheet=NAME  only the sheet with exactly this name\n"
    "  -h, --help                  show this help\n"
    "\n"
    "exit status: 0 done, 1 the file or the sheet could not be read, 2 bad usage\n";

// sheet stays empty when --sheet is not given, and that means every sheet.
struct DumpArguments {
    std::string file;
    std::optional<std::string> sheet;
};

// The backslash is escaped too, so each output reads back only one way. A tab becomes the two
// characters \t. A backslash followed by t becomes the three characters \\t.
std::string escape_field(std::string_view text) {
    std::string result;
    // The input size is only a lower bound; each escape adds one more character.
    result.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\': result += "\\\\"; break;
            case '\t': result += "\\t"; break;
            case '\n': result += "\\n"; break;
            case '\r': result += "\\r"; break;
            default: result += c;
        }
    }
    return result;
}

// Returns 2, the same value as exit_usage in the engine commands.
int usage_error(const std::string& problem) {
    std::fprintf(stderr, "talvor-cli dump: %s\nusage: talvor-cli dump FILE [--sheet NAME]\n", problem.c_str());
    return 2;
}

void dump_sheet(const xlsx::Worksheet& sheet, std::string& out) {
    // Escaped once per sheet and reused on every cell line.
    const std::string name = escape_field(sheet.name());
    for (const auto& row : sheet.rows()) {
        for (const auto& cell : row.cells) {
            out += name;
            out += '\t';
            out += xlsx::cell_ref_text(cell.col, row.number);
            out += '\t';
            out += escape_field(cell.text());
            out += '\n';
        }
    }
}

}  // namespace

// Parses its own small grammar instead of using parse_arguments, because dump takes one FILE and
// no -o.
int run_dump(std::span<const std::string_view> args) {
    DumpArguments parsed;
    bool have_file = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Help wins wherever it stands, unless an earlier argument has already failed.
        if (arg == "-h" || arg == "--help") {
            std::fputs(dump_help.data(), stdout);
            return 0;
        }
        // The next argument is taken as the name even if it begins with '-'. When --sheet is given
        // more than once, the last one wins.
        if (arg == "--sheet") {
            if (i + 1 == args.size()) {
                return usage_error("--sheet needs a sheet name");
            }
            parsed.sheet = std::string(args[++i]);
        } else if (arg.starts_with("--sheet=")) {
            // 8 is the length of "--sheet=". A bare "--sheet=" gives an empty name, which is
            // passed to find_sheet as it is.
            parsed.sheet = std::string(arg.substr(8));
        } else if (arg.starts_with("-") && arg != "-") {
            return usage_error("unknown option '" + std::string(arg) + "'");
        } else if (have_file) {
            return usage_error("only one FILE, got '" + parsed.file + "' and '" + std::string(arg) + "'");
        } else {
            parsed.file = std::string(arg);
            have_file = true;
        }
    }
    if (!have_file) {
        return usage_error("no FILE given");
    }

    const std::filesystem::path file = talvorlib::utils::xlsx::path::from_utf8(parsed.file);
    auto book = xlsx::Workbook::read(file);
    if (!book) {
        // The layer's error names the file; say it ourselves when it does not.
        const auto& error = book.error();
        // When the error carries no path, the file name is put in front of the message as the user
        // typed it.
        std::string text = error.path.empty() ? parsed.file + ": " + error.message : error.text();
        const std::string line = talvorlib::logic::common::reading_failure(file, error).display();
        std::fprintf(stderr, "talvor-cli dump: %s: %s\n", line.c_str(), text.c_str());
        return 1;
    }

    std::vector<const xlsx::Worksheet*> sheets;
    if (parsed.sheet) {
        const xlsx::Worksheet* sheet = book->find_sheet(*parsed.sheet);
        if (sheet == nullptr) {
            const talvorlib::logic::common::Failure missing{talvorlib::logic::common::FailureKind::SheetMissing, file,
                                                            *parsed.sheet, {}};
            std::fprintf(stderr, "talvor-cli dump: %s: %s: no sheet named \"%s\"\n", missing.display().c_str(),
                         parsed.file.c_str(), parsed.sheet->c_str());
            return 1;
        }
        sheets.push_back(sheet);
    } else {
        // Every sheet in index order, with nothing filtered out.
        for (std::size_t i = 0; i < book->sheet_count(); ++i) {
            sheets.push_back(book->sheet(i));
        }
    }
    // A sheet at a time: big workbooks need not be held twice, once as text.
    std::string out;
    // After the first short write, && skips fwrite for every later sheet, and the problem is
    // reported once after the loop.
    bool written = true;
    for (const xlsx::Worksheet* sheet : sheets) {
        // Cleared but not freed, so the buffer's capacity carries over from one sheet to the next.
        out.clear();
        dump_sheet(*sheet, out);
        written = written && std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    }
    // fflush also reports a failure to write data that was still in stdout's buffer.
    if (!written || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "talvor-cli dump: cannot write to standard output\n");
        return 1;
    }
    return 0;
}

}  // namespace talvorlib::cli
