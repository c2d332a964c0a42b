#pragma once

#include "app_core/services/clipboard/clipboard_adapter.h"
#include "platform/clock/scheduler.h"
#include "platform/log/logger.h"

#include <QObject>

#include <memory>
#include <optional>

namespace pelmora {

// Every secret the user copies goes through here: it is written concealed,
// remembered, and emptied after the delay, on request, on lock and on quit,
// but only while the clipboard still holds that same text.
class ClipboardSecurityService : public QObject {
    Q_OBJECT
public:
    ClipboardSecurityService(std::shared_ptr<ClipboardAdapter> adapter, platform::Scheduler& scheduler,
                             log::Logger logger = log::Logger(), QObject* parent = nullptr);
    ~ClipboardSecurityService() override;

    // Writes the secret concealed, owns it and (re)arms the clear after `seconds`.
    QCoro::Task<void> copySensitive(QString text, int seconds);
    // Forgets the owned text and empties the clipboard if it still holds it;
    // true when it emptied the clipboard.
    QCoro::Task<bool> clearIfStillOwned();

    bool ownsText() const { return ownedText_.has_value(); }
    bool clearPending() const { return clearTimer_.isActive(); }
    const std::shared_ptr<ClipboardAdapter>& adapter() const { return adapter_; }

signals:
    // Raised when the service starts or stops owning a text (not when one
    // owned secret replaces another).
    void ownershipChanged(bool ownsText);

private:
    void setOwned(std::optional<QString> text);
    void clearInBackground();

    std::shared_ptr<ClipboardAdapter> adapter_;
    platform::Scheduler* scheduler_;
    log::Logger logger_;
    std::optional<QString> ownedText_;
    platform::TimerHandle clearTimer_;
};

} // namespace pelmora
