#pragma once
// The workbook layer's one error type: what went wrong, in which file, and
// what kind of fault it is, so that callers can tell the user what to do
// without reading the text.

#include <cstdint>
#include <string>
#include <utility>

namespace xlsx {

enum class ErrorKind : std::uint8_t {
    // Anything the kinds below do not name: a bad sheet name, a cell out of range...
    Other,
    // The file is not a workbook of a format we read, or its content is damaged.
    NotWorkbook,
    // The workbook is protected by a password to open.
    Encrypted,
    // No file at the path.
    Missing,
    // The file is held by another program (Windows' sharing violation, EBUSY).
    Locked,
    // The file or its folder may not be read or written by this user.
    AccessDenied,
    // A web page (HTML) or a text file under a workbook's name.
    WebPage,
    TextFile,
    // A text table that cannot be read as text (a binary file, a line too long...).
    InvalidText,
    // More cells than the reader accepts, or more than memory holds.
    TooLarge,
    // The disk filled up while the output was written.
    NoSpace,
};

struct Error {
    // The file the error is about; empty when no file is involved.
    std::string path;
    // What went wrong, e.g. "not a zip archive" or "cell reference \"A0\" is out of range".
    std::string message;
    ErrorKind kind = ErrorKind::Other;

    Error() = default;
    explicit Error(std::string message_) : message(std::move(message_)) {}
    Error(std::string path_, std::string message_) : path(std::move(path_)), message(std::move(message_)) {}
    Error(ErrorKind kind_, std::string path_, std::string message_)
        : path(std::move(path_)), message(std::move(message_)), kind(kind_) {}

    // "<path>: <message>", or the bare message when no file is known.
    std::string text() const { return path.empty() ? message : path + ": " + message; }

    bool operator==(const Error&) const = default;
};

}  // namespace xlsx
