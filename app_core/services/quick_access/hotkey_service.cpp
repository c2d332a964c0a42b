/*
 * Handles the host's calls on the hotkey channel and passes them on as changes to providers in the
 * container. The constructor attaches handle() and the destructor detaches it, since the handler
 * holds a bare pointer to the service. syncLockState() is the one path that waits, so it copies
 * what it needs first and checks that the service still exists before it writes.
 */
#include "app_core/services/quick_access/hotkey_service.h"

#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "platform/async/failure_of.h"
#include "platform/log/error_text.h"

#include <QDateTime>

#include <exception>

namespace pelmora {

ChannelHotkeyService::ChannelHotkeyService(channels::Endpoint& endpoint, rx::Container& container,
                                           AskUnlocked isUnlocked, log::Logger logger)
    : channel_(endpoint, QString::fromLatin1(kHotkeyChannel)), container_(&container),
      isUnlocked_(std::move(isUnlocked)), log_(std::move(logger))
{
    channel_.setMethodCallHandler([this](channels::MethodCall call) { return handle(std::move(call)); });
}

ChannelHotkeyService::~ChannelHotkeyService()
{
    channel_.setMethodCallHandler({});
}

QCoro::Task<QVariant> ChannelHotkeyService::handle(channels::MethodCall call)
{
    const QVariant& args = call.arguments;
    const bool isMap = args.typeId() == QMetaType::QVariantMap;
    if (call.method == QLatin1String("hotkeyFired")) {
        // A press without a map of arguments is dropped without an error or an event.
        if (!isMap)
            co_return QVariant();
        const QString frontmost = args.toMap().value(QStringLiteral("frontmostApp")).toString();
        log_(QStringLiteral("global hotkey fired (frontmost=") + frontmost + QStringLiteral(")"));
        // The counter rises before use, so the first press has serial 1. Two presses over the same
        // application in one millisecond still compare unequal, as 1 and 2.
        container_->set(hotkeyFiredProvider,
                        std::optional<HotkeyEvent>(
                            HotkeyEvent{frontmost, QDateTime::currentMSecsSinceEpoch(), ++presses_}));
    } else if (call.method == QLatin1String("syncLockState")) {
        QCoro::Task<void> syncing = syncLockState();
        co_await syncing;
    } else if (call.method == QLatin1String("openItem")) {
        const QVariant id = args.toMap().value(QStringLiteral("editItemId"));
        // Checked before any provider is written, so a refused call changes nothing. No arguments,
        // or a map without an id, is accepted and does nothing; a list, or a numeric id, is
        // refused.
        if ((args.isValid() && !isMap) || (id.isValid() && id.typeId() != QMetaType::QString))
            throw channels::PlatformError(QStringLiteral("bad_args"), QStringLiteral("openItem needs {editItemId: text}"));
        if (id.isValid()) {
            container_->set(selectedItemIdProvider, std::optional<QString>(id.toString()));
            container_->set(editingItemIdProvider, std::optional<QString>(id.toString()));
        }
    }
    // Unknown methods also end here and get the same empty reply.
    co_return QVariant();
}

QCoro::Task<void> ChannelHotkeyService::syncLockState()
{
    const std::weak_ptr<const int> alive = alive_;
    const log::Logger logger = log_;
    rx::Container* container = container_;
    bool unlocked = false;
    // The answer lands in `unlocked`, and an exception comes back as a value. On failure the flag
    // in the container keeps its earlier state.
    const std::exception_ptr failure = co_await async::failureOf([&] { return isUnlocked_(); }, unlocked);
    if (failure) {
        logger(QStringLiteral("syncLockState failed: ") + log::errorText(failure));
        co_return;
    }
    if (alive.expired())
        co_return;
    container->set(isUnlockedProvider, unlocked);
    logger(QStringLiteral("lock state synced from QA: unlocked=") +
           (unlocked ? QStringLiteral("true") : QStringLiteral("false")));
}

} // namespace pelmora
