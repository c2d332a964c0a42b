// Items and a container for the shell and list tests.
#pragma once

#include "app_core/models/vault_item.h"
#include "app_core/services/vault/vault_service.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/rx/rx.h"

#include <QDateTime>

#include <memory>

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {

// A fixed "now": 2026-03-15 12:00 local time.
inline QDateTime fixtureNow()
{
    return QDateTime(QDate(2026, 3, 15), QTime(12, 0));
}

// An item with the given fields; times default to a day before fixtureNow.
inline VaultItem makeItem(QString id, QString title, ItemKind kind = ItemKind::login,
                          void (*tweak)(VaultItemFields&) = nullptr)
{
    VaultItemFields f;
    f.id = std::move(id);
    f.kind = kind;
    f.title = std::move(title);
    f.createdAt = fixtureNow().addDays(-1);
    f.updatedAt = fixtureNow().addDays(-1);
    f.vaultId = u"default"_s;
    if (tweak)
        tweak(f);
    return VaultItem(std::move(f));
}

// A container on virtual time whose memory vault holds the given items.
struct VaultFixture {
    platform::VirtualScheduler scheduler{fixtureNow().toMSecsSinceEpoch()};
    std::unique_ptr<rx::Container> container = std::make_unique<rx::Container>(scheduler);

    VaultService& vault() { return container->notifier(vaultServiceProvider); }
    void seed(std::initializer_list<VaultItem> items)
    {
        for (const VaultItem& item : items)
            vault().create(item);
    }
};

} // namespace pelmora::ui::testing
