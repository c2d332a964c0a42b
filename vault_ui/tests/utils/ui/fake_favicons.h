// Site icons from a table, with the fetch held back on request; nothing
// leaves the machine.
#pragma once

#include "app_core/services/favicon/favicon_service.h"
#include "platform/async/completer.h"

#include <QBuffer>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QStringList>

namespace pelmora::ui::testing {

class FakeSiteIcons final : public FaviconService {
public:
    QCoro::Task<FaviconBytes> fetch(QString url) override
    {
        asked.append(url);
        if (hold) {
            async::Completer<void> wait = gate;
            co_await wait;
        }
        co_return fetched.contains(url) ? FaviconBytes(fetched.value(url)) : FaviconBytes();
    }
    FaviconBytes peek(const QString& url) const override
    {
        return cached.contains(url) ? FaviconBytes(cached.value(url)) : FaviconBytes();
    }

    QHash<QString, QByteArray> cached;  // answered by peek
    QHash<QString, QByteArray> fetched; // answered by fetch only
    QStringList asked;
    bool hold = false;
    async::Completer<void> gate; // completed to let held fetches answer
};

inline QByteArray solidPngBytes(QColor color)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace pelmora::ui::testing
