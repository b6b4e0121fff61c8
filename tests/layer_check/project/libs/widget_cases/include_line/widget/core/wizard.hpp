#pragma once
// A library header that includes the app's: no property shows it, the line does.
#include <logic/config.hpp>
