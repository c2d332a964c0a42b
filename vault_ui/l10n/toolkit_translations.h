#pragma once

#include <QString>

namespace pelmora::ui {

// Qt's own texts (file dialogs, a text field's context menu, standard
// buttons) in the interface language. English is Qt's own wording; Chinese
// comes from the toolkit's "qtbase" catalogue (Debian qt6-translations-l10n),
// installed on the application while Chinese is in force, so every widget
// Qt builds afterwards, and every open dialog, speaks it.
class ToolkitTranslations {
public:
    // Installs or removes the catalogue for the language. False when Chinese
    // was asked and the catalogue could not be loaded: Qt's texts stay English.
    static bool apply(bool zh);
    // Removes the catalogue (no language is held any more).
    static void clear();
    // Where the catalogue is looked for.
    static QString directory();
};

} // namespace pelmora::ui
