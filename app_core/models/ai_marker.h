#pragma once

// The AI marker as the application reads it.

#include "app_core/models/vault_item.h"

#include <QString>
#include <QStringView>

namespace pelmora {

// A tag is the AI marker when it equals kAiReadableTag after trimming white
// space, ASCII letters in any case: the rule the core applies too, so the
// badge, the count, the assistant and "Block AI access" agree.
inline bool isAiMarkerTag(const QString& tag)
{
    const QStringView t = QStringView(tag).trimmed();
    if (t.size() != kAiReadableTag.size())
        return false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        char16_t c = t[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        if (c != char16_t(kAiReadableTag[i].unicode()))
            return false;
    }
    return true;
}

} // namespace pelmora
