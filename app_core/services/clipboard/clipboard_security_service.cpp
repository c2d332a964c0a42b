#include "app_core/services/clipboard/clipboard_security_service.h"

#include "app_core/services/common/run_detached.h"
#include "platform/memory/wipe_text.h"

#include <QCoreApplication>
#include <QPointer>

namespace pelmora {

ClipboardSecurityService::ClipboardSecurityService(std::shared_ptr<ClipboardAdapter> adapter,
                                                   platform::Scheduler& scheduler, log::Logger logger,
                                                   QObject* parent)
    : QObject(parent), adapter_(std::move(adapter)), scheduler_(&scheduler), logger_(std::move(logger))
{
    // A secret must not outlive the application on the clipboard.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ClipboardSecurityService::clearInBackground);
}

ClipboardSecurityService::~ClipboardSecurityService()
{
    if (auto* app = QCoreApplication::instance())
        disconnect(app, nullptr, this, nullptr);
    if (ownedText_)
        wipeString(*ownedText_);
}

void ClipboardSecurityService::setOwned(std::optional<QString> text)
{
    const bool before = ownedText_.has_value();
    // The text replaced left the clipboard with this copy.
    if (ownedText_)
        wipeSharedString(*ownedText_);
    ownedText_ = std::move(text);
    if (before != ownedText_.has_value())
        emit ownershipChanged(ownedText_.has_value());
}

QCoro::Task<void> ClipboardSecurityService::copySensitive(QString text, int seconds)
{
    const QPointer<ClipboardSecurityService> self(this);
    std::shared_ptr<ClipboardAdapter> adapter = adapter_;
    // A buffer of our own that only the clipboard shares (its mime data
    // keeps this very text), so the clear can wipe the clipboard's copy too.
    QString own(text.constData(), text.size());
    wipeString(text);
    co_await adapter->setText(own, true);
    if (!self) {
        wipeString(own);
        co_return;
    }
    setOwned(std::move(own));
    clearTimer_.cancel();
    clearTimer_ = scheduler_->singleShot(static_cast<qint64>(seconds) * 1000, [this] { clearInBackground(); });
}

QCoro::Task<bool> ClipboardSecurityService::clearIfStillOwned()
{
    clearTimer_.cancel();
    std::optional<QString> taken = std::exchange(ownedText_, std::nullopt);
    if (taken)
        emit ownershipChanged(false);
    if (!taken)
        co_return false;

    std::shared_ptr<ClipboardAdapter> adapter = adapter_;
    std::optional<QString> current = co_await adapter->getText();
    const bool stillOurs = current == taken;
    if (current)
        wipeString(*current);
    if (stillOurs)
        co_await adapter->setText(QString(), false);
    // Either way the clipboard is done with our copy: wipe it where it is,
    // also inside mime data someone may still keep.
    wipeSharedString(*taken);
    co_return stillOurs;
}

void ClipboardSecurityService::clearInBackground()
{
    // The automatic clear and the quit have nobody to report to but the log.
    runDetached(
        [](ClipboardSecurityService* self) -> QCoro::Task<void> {
            QCoro::Task<bool> clear = self->clearIfStillOwned();
            co_await clear;
        }(this),
        logger_, QStringLiteral("clipboard could not be cleared: "));
}

} // namespace pelmora
