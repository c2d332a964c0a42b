#include "vault_ui/common/kept_column.h"

#include "vault_ui/common/tab_chain.h"

#include "design_system/components/zavix_input.h"

#include <QApplication>
#include <QBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <unordered_map>

namespace pelmora::ui {

namespace {

// The name the focus is found by again inside its block: the focused
// widget's, or its nearest named ancestor's below the block; empty for the
// block itself.
QString focusedName(QWidget* focused, QWidget* block)
{
    for (QWidget* f = focused; f && f != block; f = f->parentWidget())
        if (!f->objectName().isEmpty() && !f->objectName().startsWith(QLatin1String("qt_")))
            return f->objectName();
    return {};
}

// Where the focus goes in a block made anew: the control of that name, or
// the block's first stop.
void focusAgain(QWidget* block, const QString& name)
{
    QWidget* target = name.isEmpty() ? block : block->findChild<QWidget*>(name);
    if (!target)
        target = block;
    if (auto* input = qobject_cast<ZavixInput*>(target)) {
        input->focusEditor();
        return;
    }
    if (!(target->focusPolicy() & Qt::TabFocus)) {
        const QList<QWidget*> stops = tabStopsIn(target);
        if (stops.isEmpty())
            return;
        target = stops.front();
    }
    target->setFocus(Qt::OtherFocusReason);
}

QScrollBar* scrollBarAround(QWidget* content)
{
    for (QWidget* w = content; w; w = w->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(w))
            return scroll->verticalScrollBar();
    return nullptr;
}

} // namespace

void retireWidget(QWidget* widget)
{
    if (!widget)
        return;
    widget->setObjectName(QString());
    for (QObject* child : widget->findChildren<QObject*>())
        child->setObjectName(QString());
    widget->hide();
    widget->deleteLater();
}

void retireLayoutWidgets(QBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        retireWidget(item->widget());
        delete item;
    }
}

KeptColumn::KeptColumn(QBoxLayout* column, QWidget* content, bool endStretch)
    : column_(column), content_(content), endStretch_(endStretch)
{
}

QWidget* KeptColumn::block(const QString& key) const
{
    for (const Shown& s : shown_)
        if (s.key == key)
            return s.widget;
    return nullptr;
}

void KeptColumn::update(std::vector<KeptBlock> blocks)
{
    QScrollBar* bar = scrollBarAround(content_);
    const int place = bar ? bar->value() : 0;
    QWidget* focused = QApplication::focusWidget();
    QString focusKey;
    QString focusName;
    for (const Shown& s : shown_)
        if (focused && (s.widget == focused || s.widget->isAncestorOf(focused))) {
            focusKey = s.key;
            focusName = focusedName(focused, s.widget);
        }

    std::unordered_map<QString, Shown> before;
    for (Shown& s : shown_)
        before.emplace(s.key, std::move(s));
    shown_.clear();
    while (QLayoutItem* item = column_->takeAt(0))
        delete item;

    std::vector<QWidget*> retired;
    bool made = false;
    bool kept = false;
    for (KeptBlock& b : blocks) {
        QWidget* widget = nullptr;
        const auto old = before.find(b.key);
        if (old != before.end()) {
            QWidget* shown = old->second.widget;
            if (shown && (b.update ? b.update(shown) : old->second.look == b.look)) {
                widget = shown;
                kept = true;
            }
            else
                retired.push_back(old->second.widget);
            before.erase(old);
        }
        if (!widget && b.make) {
            widget = b.make();
            made = made || widget;
        }
        if (!widget)
            continue;
        column_->addWidget(widget, 0, b.alignment);
        shown_.push_back(Shown{std::move(b.key), std::move(b.look), widget});
    }
    for (auto& [key, s] : before)
        retired.push_back(s.widget);
    if (endStretch_)
        column_->addStretch(1);

    // Hiding a focused block would hand the focus on, and the scroll area
    // would scroll to wherever it lands: it waits on the content meanwhile.
    bool focusRetired = false;
    for (QWidget* w : retired)
        if (w && focused && (w == focused || w->isAncestorOf(focused)))
            focusRetired = true;
    if (focusRetired)
        content_->setFocus(Qt::OtherFocusReason);
    for (QWidget* w : retired)
        retireWidget(w);
    // The blocks show now rather than on the next turn, as a layout would have
    // them: a layout pass in between finds the column empty.
    for (const Shown& s : shown_)
        if (s.widget->isHidden() && !s.widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
            s.widget->show();

    // A block made anew comes last in the Tab chain: Tab follows the column's order again.
    if (made && kept) {
        QList<QWidget*> stops;
        for (const Shown& s : shown_)
            stops += tabStopsIn(s.widget);
        chainTabOrder(stops);
    }

    if (focusRetired)
        if (QWidget* again = block(focusKey))
            focusAgain(again, focusName);
    if (bar)
        bar->setValue(place);
}

} // namespace pelmora::ui
