#pragma once

#include "app_core/services/clipboard/clipboard_adapter.h"
#include "platform/channels/method_channel.h"

class QClipboard;

namespace pelmora::host {

// Serves cn.lumotek.pelmora.secure_clipboard: puts a secret on the CLIPBOARD
// selection with the KDE password-manager mark so clipboard histories skip it.
// PRIMARY is never written: a selection there would be pasted by a middle click.
class SecureClipboardHost {
public:
    static constexpr const char* kChannel = kSecureClipboardChannel;
    static constexpr const char* kConcealMimeType = "x-kde-passwordManagerHint";

    explicit SecureClipboardHost(QClipboard* clipboard);

    void registerOn(channels::ChannelHub& hub);
    void unregisterFrom(channels::ChannelHub& hub) const;

    // "setConcealed" with {"text": String}.
    QCoro::Task<QVariant> handle(channels::MethodCall call);

private:
    QClipboard* clipboard_;
};

} // namespace pelmora::host
