#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

class QBoxLayout;
class QWidget;

namespace pelmora::ui {

// One block of a column that updates in place: `key` names it from one
// update to the next, `look` is what it shows (values compared as they are),
// `make` builds it (none: the block is not shown this time). A block that
// can take a newer state itself has `update` instead of a look: it is handed
// the block shown and answers false when it cannot take the state in place.
struct KeptBlock {
    QString key;
    QVariant look;
    std::function<QWidget*()> make;
    Qt::Alignment alignment = {};
    std::function<bool(QWidget*)> update = {};
};

// A column of blocks updated in place. A block whose key and look are the
// same as before (or that took its newer state itself) stays as it is, with
// its focus, its hover and what was typed in it; any other is made anew in
// its place; one no longer listed goes. The column ends in a stretch unless
// asked not to.
//
// A block that goes is retired (retireWidget): one of its controls may be
// running the action that caused the update. When the focus was in a block
// made anew, it moves to the control of the same name in the new one (or its
// first stop), and the scroll area around the column keeps its place.
class KeptColumn {
public:
    KeptColumn(QBoxLayout* column, QWidget* content, bool endStretch = true);

    void update(std::vector<KeptBlock> blocks);
    // The block shown under `key`, or null.
    QWidget* block(const QString& key) const;

private:
    struct Shown {
        QString key;
        QVariant look;
        QWidget* widget;
    };

    QBoxLayout* column_;
    QWidget* content_;
    bool endStretch_;
    std::vector<Shown> shown_;
};

// Takes a widget out of the way at once (hidden, and it and its children
// lose their names, so a look-up by name finds its replacement) and deletes
// it at the end of the turn, once the event being handled in it is done.
void retireWidget(QWidget* widget);
// The same for every widget of a layout, which is left empty.
void retireLayoutWidgets(QBoxLayout* layout);

} // namespace pelmora::ui
