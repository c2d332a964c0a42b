/*
 * Puts Qt's own Chinese texts on the application when Chinese is asked for and takes them off
 * otherwise. The translator is loaded at the first need and shared by later switches through
 * file-level state, with a flag that tells whether it is installed now.
 */
#include "vault_ui/l10n/toolkit_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>
#include <QtDebug>

namespace pelmora::ui {

namespace {

constexpr char kCatalogue[] = "qtbase_zh_CN";

// Owned by the application object; kept loaded across switches so a switch
// back to Chinese does not read the file again.
QPointer<QTranslator> gTranslator;
bool gInstalled = false;

} // namespace

QString ToolkitTranslations::directory()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool ToolkitTranslations::apply(bool zh)
{
    QCoreApplication* app = QCoreApplication::instance();
    // With no application there is nothing to install on: English already holds, Chinese fails.
    if (!app)
        return !zh;
    if (!zh) {
        clear();
        return true;
    }
    if (gInstalled)
        return true;
    if (gTranslator.isNull()) {
        auto* translator = new QTranslator(app);
        // A failed load leaves gTranslator null, so the next call for Chinese tries the file
        // again.
        if (!translator->load(QString::fromLatin1(kCatalogue), directory())) {
            delete translator;
            qWarning().noquote() << "[Pelmora] Qt's Chinese texts are missing (" + directory() + "/" +
                                        QString::fromLatin1(kCatalogue) + ".qm): its dialogs and menus stay English";
            return false;
        }
        gTranslator = translator;
    }
    gInstalled = QCoreApplication::installTranslator(gTranslator);
    return gInstalled;
}

void ToolkitTranslations::clear()
{
    if (gInstalled && gTranslator)
        QCoreApplication::removeTranslator(gTranslator);
    gInstalled = false;
}

} // namespace pelmora::ui
