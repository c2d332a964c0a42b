/*
 * Sends the chosen shortcut's code to the host and publishes the label the host says it
 * registered. Both calls meet in setChoice(); pushInitial() only supplies the current choice.
 * After the wait the code works on local copies and writes to the container only while the service
 * still exists. A failed call or a malformed reply leaves the previous label in place.
 */
#include "app_core/services/quick_access/hotkey_config_service.h"

#include "app_core/services/quick_access/key_labels.h"
#include "app_core/services/settings/settings_providers.h"
#include "platform/log/error_text.h"

#include <exception>
#include <stdexcept>

namespace pelmora {

ChannelHotkeyConfigService::ChannelHotkeyConfigService(channels::Endpoint& endpoint, rx::Container& container,
                                                       log::Logger logger)
    : channel_(endpoint, QString::fromLatin1(kHotkeyConfigChannel)), container_(&container), log_(std::move(logger))
{
}

QCoro::Task<void> ChannelHotkeyConfigService::pushInitial()
{
    QCoro::Task<void> pushing = setChoice(container_->read(hotkeyChoiceProvider));
    co_await pushing;
}

QCoro::Task<void> ChannelHotkeyConfigService::setChoice(HotkeyChoice choice)
{
    // Watches the service without keeping it alive; the lock-free test further down only works
    // because alive_ has this object as its sole owner.
    const std::weak_ptr<const int> alive = alive_;
    // Copies: the service may be gone when the reply comes.
    const channels::MethodChannel channel = channel_;
    const log::Logger logger = log_;
    rx::Container* container = container_;
    const QString code = hotkeyChoiceCode(choice);

    std::exception_ptr hostError;
    bool unregistered = false;
    QVariant reply;
    try {
        QCoro::Task<QVariant> call =
            channel.invokeMethod(QStringLiteral("setChoice"), QVariantMap{{QStringLiteral("code"), code}});
        reply = co_await call;
    } catch (const channels::PlatformError&) {
        hostError = std::current_exception();
    } catch (const channels::ChannelNotRegistered&) {
        unregistered = true;
    }
    if (unregistered) {
        logger(QStringLiteral("hotkey config channel not registered yet; the choice is sent again on the next change"));
        co_return;
    }
    if (hostError) {
        logger(QStringLiteral("hotkey config setChoice failed: ") + log::errorText(hostError));
        co_return;
    }
    // A reply with no value passes this test and becomes an empty map below, which clears the
    // registered label.
    if (reply.isValid() && reply.typeId() != QMetaType::QVariantMap)
        throw std::runtime_error("the host's setChoice reply is not a map");
    // The container pointer is not owning, so it is used only after this check.
    if (alive.expired())
        co_return;

    const QVariantMap map = reply.toMap();
    const QString registered = map.value(QStringLiteral("registered")).toString().trimmed();
    // A missing, empty or blank label is stored as none, not as empty text.
    const std::optional<QString> label = registered.isEmpty() ? std::nullopt : std::optional<QString>(registered);
    container->set(registeredHotkeyLabelProvider, label);

    const QVariant degraded = map.value(QStringLiteral("degraded"));
    // Only a real boolean true counts; the text "true" does not raise the notice.
    if (degraded.typeId() == QMetaType::Bool && degraded.toBool()) {
        const std::optional<QString> current = container->read(registeredHotkeyLabelProvider);
        // The notice is raised once per label: if the stored label equals the one just registered,
        // the user has already been told. This method only reads that record.
        if (current && current != container->read(preferencesServiceProvider)->hotkeyNoticeShownFor())
            container->set(hotkeyFallbackNoticeProvider, current);
    }
    // Named as on this platform (Ctrl+Shift+Space), not with the glyphs the settings keep.
    logger(QStringLiteral("hotkey choice pushed: ") + code + QStringLiteral(" → registered=") +
           (label ? platformKeyLabel(*label, ControlGlyph::super) : QStringLiteral("(none)")));
}

} // namespace pelmora
