// Reads every text a person can read on screen in a widget tree (labels,
// buttons, placeholders, tooltips, accessible names) and reports those written in
// the other language.
#pragma once

#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace pelmora::testing {

inline QStringList readableTexts(const QWidget* root)
{
    QStringList out;
    QList<const QWidget*> widgets{root};
    // What is on screen: hidden kept pages are checked by the router's own
    // tests, and a toast shown before a switch is gone a moment later.
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        bool transient = false;
        for (const QWidget* a = w; a && !transient; a = a->parentWidget())
            transient = QString::fromLatin1(a->metaObject()->className()).contains(QLatin1String("Toast"));
        if (w->isVisible() && !transient)
            widgets.append(w);
    }
    for (const QWidget* w : widgets) {
        out << w->toolTip() << w->accessibleName() << w->accessibleDescription() << w->windowTitle();
        if (const auto* l = qobject_cast<const ZavixLabel*>(w))
            out << l->text();
        if (const auto* b = qobject_cast<const ZavixButton*>(w))
            out << b->label();
        if (const auto* l = qobject_cast<const QLabel*>(w))
            out << l->text();
        if (const auto* b = qobject_cast<const QAbstractButton*>(w))
            out << b->text();
        if (const auto* e = qobject_cast<const QLineEdit*>(w))
            out << e->placeholderText();
    }
    out.removeAll(QString());
    out.removeDuplicates();
    return out;
}

// Chinese under English: any Han character or full-width punctuation; the
// language's own name in the language picker is written in Chinese on purpose.
// English under Chinese: two lower-case English words in a row, which no
// Chinese text here holds (names such as "Touch ID" or "API Token" keep a
// capital, and a command such as "pelmora install-mcp-host" is no prose).
inline QStringList textsOfTheOtherLanguage(const QWidget* root, bool zh)
{
    static const QRegularExpression han(u"[\\x{3000}-\\x{303F}\\x{3400}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"_s);
    static const QRegularExpression prose(u"\\b[A-Za-z][a-z]+ [a-z]{2,}\\b(?!-)"_s);
    QStringList wrong;
    for (const QString& text : readableTexts(root)) {
        if (zh ? text.contains(prose) : (text.contains(han) && text != u"简体中文"_s))
            wrong << text;
    }
    return wrong;
}

} // namespace pelmora::testing
