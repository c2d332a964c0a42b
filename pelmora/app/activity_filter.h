#pragma once

#include <QObject>

namespace pelmora::rx {
class Container;
}

namespace pelmora {

// Counts key presses, pointer presses, scrolls and touches anywhere in the
// application as activity for the auto-lock timer while the vault is
// unlocked. Installed on the application; it never eats an event.
class ActivityFilter : public QObject {
    Q_OBJECT
public:
    explicit ActivityFilter(rx::Container& container, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    rx::Container& container_;
};

} // namespace pelmora
