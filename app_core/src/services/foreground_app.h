#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace pelmora {

// The application that was in front when the quick-access panel opened, as
// the host describes it.
struct ForegroundApp {
    QString identity;
    QString name;
    QByteArray iconPng; // empty when the host sent none or it could not be read

    // From the host's map {"identity", "name", "iconPng"}: both texts trimmed,
    // each standing in for the other when missing; nothing unless the map
    // names an application. The icon may come as bytes, a list of byte
    // values or base64 text; anything unreadable gives no icon.
    static std::optional<ForegroundApp> fromChannel(const QVariant& arguments);

    bool operator==(const ForegroundApp&) const = default;
};

} // namespace pelmora
