#pragma once

// The router locations screens push to open an item, its editor or the
// members of a shared vault; the route table itself is the router's.

#include <QString>

namespace pelmora {

struct AppRoutes {
    // "/item/<id>".
    static QString itemPath(const QString& itemId);
    // "/item/<id>/edit".
    static QString editItemPath(const QString& itemId);
    // "/settings/shared-vaults/<id>", the id percent-encoded so it stays one
    // path segment whatever it holds.
    static QString sharedVaultMembersPath(const QString& sharedVaultId);
};

} // namespace pelmora
