#pragma once

// The quick-access "/" commands: their order, slugs, labels and the filter.

#include "design_system/icons/zavix_icons.h"

#include <QString>

#include <vector>

namespace pelmora::ui::qa {

enum class QaCmd { copyUser, copyPass, copyTotp, copyUrl, edit, favorite, remove, share };

struct CommandInfo {
    QString slug;
    QString en;
    QString zh;
    ZavixIcons icon;
};

CommandInfo commandInfo(QaCmd cmd);

// The rest of a search text that starts with "/", trimmed and lower-cased;
// empty otherwise.
QString commandQuery(const QString& searchText);

// All commands for an empty query; otherwise those whose slug or label in the
// current language, lower-cased, contains it, in their fixed order.
std::vector<QaCmd> filteredCommands(const QString& searchText, bool zh);

} // namespace pelmora::ui::qa
