#pragma once

#include "vault_ui/router/route_screens.h"

#include "app_core/models/item_kind.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelmora::ui {

// One route of the table. Its path is relative to its parent's; the shell
// route has no path and no page of its own, only its children.
struct RouteNode {
    QString path;
    PageBuilder RouteScreens::*screen = nullptr;
    // The onboarding and unlock routes fade in; the name is that page's.
    const char* fadeName = nullptr;
    bool isShell = false;
    std::vector<RouteNode> children;
};

// The routes of the main window, top-level routes first, in declaration order.
const std::vector<RouteNode>& routeTable();

// One page of a matched location.
struct RoutePage {
    const RouteNode* route = nullptr;
    RouteMatch match;
    bool inShell = false;
};

// The pages of the location's parent chain, outermost first ("/settings/sync"
// gives "/", "/settings", "/settings/sync"), or nothing when no route matches.
// The query is ignored; the first route in declaration order wins.
std::optional<std::vector<RoutePage>> matchLocation(const QString& location);

// The location without its query or fragment.
QString locationPath(const QString& location);

// The kind of a new-item location: the kind whose enum name ("secureNote")
// equals the parameter, login for anything else.
ItemKind itemKindFromRouteName(const QString& name);

} // namespace pelmora::ui
