#pragma once

#include "app_core/services/clipboard/clipboard_adapter.h"
#include "platform/channels/method_channel.h"
#include "platform/log/logger.h"

class QClipboard;

namespace pelmora {

// The system clipboard of one UI instance: a concealed write goes through the
// host (which marks it as a secret), and falls back to a plain write when the
// host cannot. Only the CLIPBOARD selection is ever written.
class SystemClipboardAdapter final : public ClipboardAdapter {
public:
    SystemClipboardAdapter(channels::Endpoint& endpoint, QClipboard* clipboard, log::Logger logger = log::Logger());

    QCoro::Task<void> setText(QString text, bool concealed) override;
    QCoro::Task<std::optional<QString>> getText() override;

private:
    channels::MethodChannel channel_;
    QClipboard* clipboard_;
    log::Logger logger_;
};

} // namespace pelmora
