#pragma once
// The few POSIX calls the tests make that MinGW lacks, for their Windows
// build (run under wine). Included ahead of every test source there (cmake/TalvorTest.cmake).

#if defined(_WIN32)

#include <cstdlib>

#include <unistd.h>  // MinGW's has sleep()

inline int setenv(const char* name, const char* value, int overwrite) {
    if (overwrite == 0 && std::getenv(name) != nullptr) return 0;
    return _putenv_s(name, value);
}

// An empty value removes the variable on Windows.
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

#endif
