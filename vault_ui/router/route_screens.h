#pragma once

// What a route's page is built from: the matched location and the screen of
// every route. The router and the route table both speak in these.

#include "platform/rx/rx.h"

#include <QHash>
#include <QString>

#include <functional>

class QWidget;

namespace pelmora::ui {

// One matched page of a location: its own path ("/item/abc"), the route's
// pattern ("/item/:id") and the parameters named in the pattern, decoded.
struct RouteMatch {
    QString location;
    QString pattern;
    QHash<QString, QString> params;
};

using PageBuilder = std::function<QWidget*(const RouteMatch&, rx::Container&)>;

// The screen of every route; defaultRouteScreens() gives the built screens and
// placeholder pages for the rest. Both are defined above every screen, in
// vault_ui/routes/default_routes.cpp.
struct RouteScreens {
    PageBuilder intro, welcome, createMasterPassword, emergencyKit, enableBiometric, enableAutofill, bootstrap, unlock,
        restore, vaultHome, newItem, itemDetail, editItem, generator, watchtower, settings, trash, archived,
        syncSettings, mcp, importExport, macosSetup, sharedVaults, sharedVaultMembers;
    // Frames the shell's pages; the child navigator goes somewhere inside the returned widget.
    std::function<QWidget*(QWidget* childNavigator, rx::Container&)> shell;
};
RouteScreens defaultRouteScreens();
// Every screen a placeholder page and the shell a plain frame (router tests).
RouteScreens placeholderRouteScreens();

} // namespace pelmora::ui
