#pragma once

// The vault core, the application's services and the command-line tool word
// their reasons in English, from a fixed set of forms that carry names and
// numbers. The app shows them in the interface language, composed from those
// forms, so a Chinese screen never runs on in English.

#include <QString>

#include <optional>

namespace pelmora::ui {

// A reason given after a fixed text: why the core refused an input, why an
// import file was refused, why a set-up step failed. As it came in English;
// under Chinese its Chinese form, or none for a reason of no known form (the
// fixed text then stands alone).
std::optional<QString> reasonText(bool zh, const QString& reason);

// One warning of a finished import (a skipped entry, a left-out
// attachment). A warning of another form is shown as it came.
QString importWarningText(bool zh, const QString& warning);


} // namespace pelmora::ui
