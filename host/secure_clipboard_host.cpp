/*
 * Answers one hub method by putting a text and a marker format on the clipboard; a wrong method, a
 * bad argument or an absent clipboard throws before anything is written.
 */
#include "host/secure_clipboard_host.h"

#include <QClipboard>
#include <QMimeData>

namespace pelmora::host {

SecureClipboardHost::SecureClipboardHost(QClipboard* clipboard) : clipboard_(clipboard) {}

void SecureClipboardHost::registerOn(channels::ChannelHub& hub)
{
    hub.setHostHandler(QString::fromLatin1(kChannel), [this](channels::MethodCall call) { return handle(std::move(call)); });
}

void SecureClipboardHost::unregisterFrom(channels::ChannelHub& hub) const
{
    hub.removeHostHandler(QString::fromLatin1(kChannel));
}

QCoro::Task<QVariant> SecureClipboardHost::handle(channels::MethodCall call)
{
    if (call.method != QLatin1String("setConcealed"))
        throw channels::ChannelNotRegistered(QString::fromLatin1(kChannel), call.method);

    const QVariantMap args = call.arguments.toMap();
    const QVariant text = args.value(QStringLiteral("text"));
    // Arguments that give no map yield an empty one and so fail here too; a number is refused, not
    // converted, while an empty string passes.
    if (text.typeId() != QMetaType::QString)
        throw channels::PlatformError(QStringLiteral("bad_args"), QStringLiteral("setConcealed needs a text"));
    if (!clipboard_)
        throw channels::PlatformError(QStringLiteral("unavailable"), QStringLiteral("no clipboard"));

    // Text and mark travel in one object set by one call, so the text is never offered without its
    // mark.
    auto* mime = new QMimeData;
    mime->setText(text.toString());
    mime->setData(QString::fromLatin1(kConcealMimeType), QByteArrayLiteral("secret"));
    clipboard_->setMimeData(mime, QClipboard::Clipboard); // takes ownership
    co_return QVariant();
}

} // namespace pelmora::host
