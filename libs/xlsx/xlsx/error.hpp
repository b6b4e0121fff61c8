#pragma once
// The workbook layer's one error type: what went wrong, in which file.

#include <string>
#include <utility>

namespace xlsx {

struct Error {
    // The file the error is about; empty when no file is involved.
    std::string path;
    // What went wrong, e.g. "not a zip archive" or "cell reference \"A0\" is out of range".
    std::string message;

    Error() = default;
    explicit Error(std::string message_) : message(std::move(message_)) {}
    Error(std::string path_, std::string message_) : path(std::move(path_)), message(std::move(message_)) {}

    // "<path>: <message>", or the bare message when no file is known.
    std::string text() const { return path.empty() ? message : path + ": " + message; }

    bool operator==(const Error&) const = default;
};

}  // namespace xlsx
