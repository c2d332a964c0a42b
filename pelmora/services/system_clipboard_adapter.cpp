/*
 * Writes and reads the system clipboard for one UI instance. setText offers concealed text to the
 * host first through setConcealed; a failure there is logged and turned into false, and the text
 * then takes the plain path. getText reads the clipboard directly, without the host.
 */
#include "pelmora/services/system_clipboard_adapter.h"

#include "platform/async/failure_of.h"
#include "platform/log/error_text.h"

#include <QClipboard>
#include <QMimeData>

namespace pelmora {

SystemClipboardAdapter::SystemClipboardAdapter(channels::Endpoint& endpoint, QClipboard* clipboard,
                                               log::Logger logger)
    : channel_(endpoint, QString::fromLatin1(kSecureClipboardChannel)), clipboard_(clipboard), logger_(std::move(logger))
{
}

namespace {

// Whether the host put the text on the clipboard as a secret.
QCoro::Task<bool> setConcealed(channels::MethodChannel channel, QVariantMap args, log::Logger logger)
{
    const QString method = QStringLiteral("setConcealed");
    // channel, method and args live in this coroutine's frame, so they last until the host has
    // answered.
    const std::exception_ptr failure = co_await async::failureOf([&] { return channel.invokeMethod(method, args); });
    if (failure) {
        logger(QStringLiteral("concealed copy unavailable, copying plainly: ") + log::errorText(failure));
        co_return false;
    }
    co_return true;
}

} // namespace

QCoro::Task<void> SystemClipboardAdapter::setText(QString text, bool concealed)
{
    // Copied before the wait, so the plain write below does not go through this object afterwards.
    QClipboard* clipboard = clipboard_;
    // Empty text takes the plain path even when concealed.
    if (concealed && !text.isEmpty()) {
        QVariantMap args;
        args.insert(QStringLiteral("text"), text);
        // When the host cannot conceal it, the plain clipboard still gets the text.
        if (co_await setConcealed(channel_, args, logger_))
            co_return;
    }
    clipboard->setText(text, QClipboard::Clipboard);
}

QCoro::Task<std::optional<QString>> SystemClipboardAdapter::getText()
{
    const QMimeData* mime = clipboard_->mimeData(QClipboard::Clipboard);
    // Content without text, such as an image alone, gives nullopt.
    if (!mime || !mime->hasText())
        co_return std::nullopt;
    co_return mime->text();
}

} // namespace pelmora
