#pragma once

#include <QString>

#include <optional>

namespace pelmora::ui {

// Why an export password typed twice is refused: it must have at least
// 8 code units and both entries must match, checked in that order.
enum class ExportPasswordProblem { none, tooShort, mismatch };
ExportPasswordProblem exportPasswordProblem(const QString& password, const QString& confirmation);

// The data.1pif of a 1Password 7 export the user picked as a folder: the one
// inside it, the pick itself when it is that file, or the one inside the
// folder's only *.1pif folder. None when there is no such file.
std::optional<QString> findOnePifData(const QString& folder);

} // namespace pelmora::ui
