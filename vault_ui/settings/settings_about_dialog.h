#pragma once

// The about dialog of the settings page.

#include "platform/rx/rx.h"

#include <QString>

class QWidget;

namespace pelmora::ui {

class SettingsDialog;

// Where the about dialog's two links lead. The encryption itself is
// libsodium's, so its link goes to libsodium's public source.
struct AboutLinks {
    QString website;
    QString cryptoCoreSource;
};
inline const rx::Provider<AboutLinks> aboutLinksProvider{
    [](rx::Ref&) {
        return AboutLinks{QStringLiteral("https://pelmora.lumotek.cn"),
                          QStringLiteral("https://github.com/jedisct1/libsodium")};
    },
    "aboutLinksProvider"};

// The about card: logo, name, version, tagline and the two links.
SettingsDialog* showAboutPelmoraDialog(QWidget* context, const QString& version, const AboutLinks& links);
// Reads the version, then opens the about dialog over context; nothing when
// the version cannot be read or context has gone or is hidden meanwhile.
void showAboutDialog(QWidget* context, rx::Container& container);

} // namespace pelmora::ui
