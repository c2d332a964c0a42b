#pragma once

#include <QObject>
#include <QString>

namespace pelmora {

// The focus handle of the item list's search field: shortcuts anywhere in the
// window ask for focus through it, the field answers by taking focus.
class SearchFocusNode : public QObject {
    Q_OBJECT
public:
    explicit SearchFocusNode(QString debugLabel, QObject* parent = nullptr)
        : QObject(parent), debugLabel_(std::move(debugLabel))
    {
    }

    const QString& debugLabel() const { return debugLabel_; }
    bool hasFocus() const { return hasFocus_; }

    // Asks the field to take focus.
    void requestFocus() { emit focusRequested(); }
    // The field reports its focus here.
    void setHasFocus(bool focused)
    {
        if (focused == hasFocus_)
            return;
        hasFocus_ = focused;
        emit focusChanged(focused);
    }

signals:
    void focusRequested();
    void focusChanged(bool focused);

private:
    QString debugLabel_;
    bool hasFocus_ = false;
};

} // namespace pelmora
