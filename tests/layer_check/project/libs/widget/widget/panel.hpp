#pragma once
// A clean library header: a standard header, and a header of its own that
// shares its name with one of the app's.
#include <string>

#include "app.hpp"
