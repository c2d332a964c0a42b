#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace pelmora::rx {
class Container;
}

namespace pelmora::ui {

// The one way to copy a secret: it goes to the clipboard marked concealed and
// is cleared after the user's delay (a day when the delay is off), the item's
// use is recorded when an id is given, and a toast offers "Clear now".
// A failing clipboard write is raised and no toast is shown.
QCoro::Task<void> copySensitiveWithToast(QWidget* ctx, rx::Container& container, QString label, QString text,
                                         std::optional<QString> itemId = {});

// The copy toast's texts.
QString copiedToastText(bool zh, const QString& label, int clearSeconds);

} // namespace pelmora::ui
