#include "design_system/theme/interface_language.h"

#include <QLocale>
#include <QWidget>

#include <atomic>

namespace pelmora {

namespace {

// Read on every text pick, from any thread that words a message.
std::atomic<InterfaceLanguage> gLanguage{InterfaceLanguage::unset};

} // namespace

void setInterfaceLanguage(InterfaceLanguage language)
{
    gLanguage.store(language, std::memory_order_relaxed);
}

InterfaceLanguage interfaceLanguage()
{
    return gLanguage.load(std::memory_order_relaxed);
}

bool interfaceIsZh(const QWidget* context)
{
    switch (interfaceLanguage()) {
    case InterfaceLanguage::zh: return true;
    case InterfaceLanguage::en: return false;
    case InterfaceLanguage::unset: break;
    }
    return context != nullptr && context->locale().language() == QLocale::Chinese;
}

} // namespace pelmora
