#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

namespace pelmora::rx {
class Container;
}

namespace pelmora::ui {

// A new Recovery Key and its Emergency Kit, saved where the person chose:
// warned, confirmed, the place settled before the old key is replaced. Once
// the key is being replaced the flow runs to its end even when the host goes,
// speaking through the host's window. A failure while the host is shown is
// thrown to the caller.
class EmergencyKitRegeneration {
public:
    EmergencyKitRegeneration(rx::Container& container, QPointer<QWidget> host);

    QCoro::Task<void> run();

private:
    rx::Container& container_;
    QPointer<QWidget> host_;
};

} // namespace pelmora::ui
