/*
 * Asks the host for the idle time and turns its answer into seconds or none. A null answer returns
 * quietly, while a wrong type or an exception leaves its reason in one string that is logged once
 * at the end.
 */
#include "app_core/services/lock/system_idle_probe.h"

namespace pelmora {

QCoro::Task<std::optional<double>> querySystemIdleSeconds(channels::MethodChannel channel, log::Logger logger)
{
    QString failure;
    try {
        const QVariant answer = co_await channel.invokeMethod(QStringLiteral("idleSeconds"));
        if (answer.isNull())
            co_return std::nullopt;
        // Only these three number types are accepted; a number sent as text counts as a failure.
        switch (answer.typeId()) {
        case QMetaType::Double:
        case QMetaType::LongLong:
        case QMetaType::Int:
            co_return answer.toDouble();
        default:
            failure = QStringLiteral("the host answered a %1, not a number").arg(QString::fromLatin1(answer.typeName()));
        }
    } catch (const channels::PlatformError& e) {
        failure = e.toString();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    logger(QStringLiteral("system idle query failed: ") + failure);
    co_return std::nullopt;
}

} // namespace pelmora
