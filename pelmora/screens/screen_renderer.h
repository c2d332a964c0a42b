#pragma once

#include "vault_ui/screens/screen_catalog.h"

#include <QString>

namespace pelmora::screens {

// One picture's theme and language. A live variant is built in the other
// language and switched to this one once it stands, as a person switching in
// the settings would.
struct Variant {
    bool dark;
    bool zh;
    bool live = false;
    QString suffix() const; // "light-en", "dark-zh", "light-zh-live" …
};

// Draws one state in one variant into OUT/<screen>-<state>-<variant>.png: a
// fresh themed, localised window of the state's size with its overlay host
// (animations off, the sample scheduler), a fresh container with the sample
// services, the state's builder, then the event loop until the picture holds
// still (bounded). Returns the file written, or an empty string after
// printing why nothing was. `otherLanguage` receives every shown text of the
// other language (English words on a Chinese screen, Chinese on an English one).
QString renderState(const ui::ScreenState& state, const Variant& variant, const QString& outDir,
                    QStringList* otherLanguage = nullptr);

} // namespace pelmora::screens
