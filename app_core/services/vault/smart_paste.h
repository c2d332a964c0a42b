#pragma once

#include "platform/rx/rx.h"

#include <QList>
#include <QString>

#include <optional>

namespace pelmora {

// One account read from pasted text; every part may be missing.
struct SmartPastePrefill {
    std::optional<QString> title;
    std::optional<QString> url;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> notes;

    bool operator==(const SmartPastePrefill&) const = default;

    // How many of url, username and password it has.
    int accountPartCount() const;
    // Overwrites the texts it owns alone, then forgets them all.
    void wipe();
};

// Text longer than this (UTF-16 code units) is read only up to the last blank
// line before the cap; a cap that falls inside the first block reads nothing.
inline constexpr qsizetype kSmartPasteMaxInput = 64 * 1024;

// Splits copied text (labelled lines in Chinese or English, bare URLs,
// e-mail addresses and password-like words) into account groups, in text
// order. Pure: no state, no I/O, and nothing of the text is logged.
QList<SmartPastePrefill> parseSmartPasteGroups(const QString& text);

// Overwrites a text's characters when this copy is the only one, then empties it.
void wipeSmartPasteText(QString& text);

// A group picked in the new-item menu, taken by the editor of the new login
// it opens.
inline const rx::StateProvider<std::optional<SmartPastePrefill>> pendingSmartPastePrefillProvider{
    [](rx::Ref&) { return std::optional<SmartPastePrefill>(); }, "pendingSmartPastePrefillProvider"};

} // namespace pelmora
