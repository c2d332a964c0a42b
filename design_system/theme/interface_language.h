#pragma once

// The interface language, for the few words the components say themselves
// (theme/component_texts) and for every text the app picks. The application's language holder keeps it;
// while nobody holds one, a widget's own locale decides.

#include <QString>

class QWidget;

namespace pelmora {

enum class InterfaceLanguage { unset, en, zh };

void setInterfaceLanguage(InterfaceLanguage language);
InterfaceLanguage interfaceLanguage();

// Chinese when the interface is; without a language held, when the
// widget's locale is (English for no widget).
bool interfaceIsZh(const QWidget* context);

} // namespace pelmora
