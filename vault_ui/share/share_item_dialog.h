#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace pelmora::rx {
class Container;
}

namespace pelmora::ui {

// Seals one item into an expiring envelope and shows it with its key, to be
// sent over two different channels.
class ShareItemDialog {
public:
    ShareItemDialog() = delete;

    enum class Ttl { min15, h1, h24, d7 };
    static qint64 secondsOf(Ttl ttl);

    // The suggested file name: the title with each run of characters other
    // than ASCII letters, digits, "_" and "-" made one "_", then "-", the
    // milliseconds and ".qzshare".
    static QString suggestedFileName(const QString& title, qint64 nowMs);

    // Completes when the dialog has closed.
    static QCoro::Task<void> show(QWidget* context, rx::Container& container, QString itemId, QString title);
};

} // namespace pelmora::ui
