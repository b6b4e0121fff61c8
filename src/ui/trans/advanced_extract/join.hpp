#pragma once
// The join mode's run: a check that says in Chinese what is missing before
// the engine is started, and the engine's run on the worker thread over a
// copy of the engine's input (Config), its failures told in words the user can act on.

#include <filesystem>
#include <optional>
#include <string>

#include "defs/conversion.hpp"
#include "logic/advanced_extract/config.hpp"

namespace talvorlib::ui::trans::advanced_extract::steps {

using logic::advanced_extract::Config;

// Before joining: a Chinese line saying which file or sheet is missing what
// and what to do, or nothing when the join can go ahead.
std::optional<std::string> check_before_join(const Config& config);
// The join of the chosen sheets over a copy of the configuration, reporting
// sheet by sheet under the file names; failures in Chinese.
defs::conversion::ConversionRunner::Job join_job(const Config& config);

}  // namespace talvorlib::ui::trans::advanced_extract::steps
