#pragma once
// What a wizard page answers after drawing itself, and the wizard's states.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <core_utils/error.hpp>

namespace wizard_step::core::defs {

// A page's answer when its content was drawn without error.
class WizardStatusCode {
public:
    enum class Kind : std::uint8_t { GotoNext, GotoLast, Stay, Failed };

    static WizardStatusCode goto_next() { return WizardStatusCode(Kind::GotoNext, {}); }
    static WizardStatusCode goto_last() { return WizardStatusCode(Kind::GotoLast, {}); }
    static WizardStatusCode stay() { return WizardStatusCode(Kind::Stay, {}); }
    // The page failed; the text says why ("invalid config").
    static WizardStatusCode failed(std::string text) { return WizardStatusCode(Kind::Failed, std::move(text)); }

    Kind kind() const { return m_kind; }
    // The failure text; empty for the other kinds.
    const std::string& text() const { return m_text; }

    bool operator==(const WizardStatusCode&) const = default;

private:
    WizardStatusCode(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}
    Kind m_kind;
    std::string m_text;
};

using Report = core_utils::error::Report;

// What content() returns: a status, or an error report with its message chain.
using StepResult = std::expected<WizardStatusCode, Report>;

// Values kept as the wizard has always numbered them; anything else counts as Running.
enum class WizardState : std::uint8_t { Greeting = 0, Running = 1, Finished = 4, Canceled = 5 };

// The text between double quotes with quotes, backslashes and control
// characters escaped, as failure texts appear in the log: "\"invalid config\"".
std::string quoted(std::string_view text);

}  // namespace wizard_step::core::defs
