#pragma once

// The vault core words an import's warnings and its reasons for refusing a
// file in English, from a fixed set of forms that carry names and numbers.
// The app shows them in the interface language, composed from those forms.

#include <QString>

#include <optional>

namespace pelmora::ui {

// One warning of a finished import (a skipped entry, a left-out
// attachment). A warning of another form is shown as it came.
QString importWarningText(bool zh, const QString& warning);

// The core's reason for refusing an import file, shown after a fixed text.
// None under Chinese for a reason of another form: the fixed text then
// stands alone rather than run on in English.
std::optional<QString> importRefusalText(bool zh, const QString& reason);

} // namespace pelmora::ui
