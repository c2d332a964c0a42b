/*
 * Builds the route tree once and matches a location against it by walking down the tree segment by
 * segment. matchLocation strips the query, splits the path and tries the top-level routes;
 * matchNode adds a page to the chain when its node fits, tries the children on the remaining
 * segments, and takes the page off again if none completes the location. The first full match in
 * declaration order ends the search, so the order in buildTable decides between routes that both
 * fit.
 */
#include "vault_ui/router/route_table.h"

#include <QUrl>

namespace pelmora::ui {

namespace {

RouteNode fade(const char* path, PageBuilder RouteScreens::*screen, const char* name,
               std::vector<RouteNode> children = {})
{
    return RouteNode{QString::fromLatin1(path), screen, name, false, std::move(children)};
}

RouteNode page(const char* path, PageBuilder RouteScreens::*screen, std::vector<RouteNode> children = {})
{
    return RouteNode{QString::fromLatin1(path), screen, nullptr, false, std::move(children)};
}

std::vector<RouteNode> buildTable()
{
    using S = RouteScreens;
    std::vector<RouteNode> table;
    table.push_back(fade("/intro", &S::intro, "intro"));
    table.push_back(fade("/welcome", &S::welcome, "welcome",
                         {fade("create", &S::createMasterPassword, "create"), fade("kit", &S::emergencyKit, "kit"),
                          fade("biometric", &S::enableBiometric, "biometric"),
                          fade("autofill", &S::enableAutofill, "autofill"),
                          fade("bootstrap", &S::bootstrap, "bootstrap")}));
    table.push_back(fade("/unlock", &S::unlock, "unlock"));
    table.push_back(fade("/restore", &S::restore, "restore"));

    RouteNode shell;
    shell.isShell = true;
    // The path "/" has no segments, so this node fits the start of any location and its page heads
    // the chain of every shell page. item/new/:kind has to stand before item/:id: /item/new/edit
    // fits both, the second with id "new".
    shell.children.push_back(page(
        "/", &S::vaultHome,
        {page("item/new/:kind", &S::newItem), page("item/:id", &S::itemDetail, {page("edit", &S::editItem)}),
         page("generator", &S::generator), page("watchtower", &S::watchtower),
         page("settings", &S::settings,
              {page("trash", &S::trash), page("archived", &S::archived), page("sync", &S::syncSettings),
               page("mcp", &S::mcp), page("import-export", &S::importExport), page("macos-setup", &S::macosSetup),
               page("shared-vaults", &S::sharedVaults, {page(":id", &S::sharedVaultMembers)})})}));
    table.push_back(std::move(shell));
    return table;
}

// "/" and "item/:id" give "/item/:id" without a doubled slash; that and "edit" give
// "/item/:id/edit".
QString joinPattern(const QString& parent, const QString& path)
{
    if (path.startsWith(QLatin1Char('/')))
        return path;
    if (parent.isEmpty() || parent == QLatin1String("/"))
        return QLatin1Char('/') + path;
    return parent + QLatin1Char('/') + path;
}

QString pathOf(const QStringList& segments, qsizetype count)
{
    return QLatin1Char('/') + segments.mid(0, count).join(QLatin1Char('/'));
}

// Matches the node at segments[pos...]; on success the chain holds its pages
// and those of the descendants that complete the location.
bool matchNode(const RouteNode& node, const QString& parentPattern, bool inShell, const QStringList& segments,
               qsizetype pos, QHash<QString, QString> params, std::vector<RoutePage>& chain)
{
    const QStringList own = node.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pos + own.size() > segments.size())
        return false;
    // The location was split before parameters are decoded, so an encoded slash stays inside its
    // segment: a%2Fb arrives as a/b.
    for (qsizetype i = 0; i < own.size(); ++i) {
        const QString& want = own[i];
        const QString& have = segments[pos + i];
        if (want.startsWith(QLatin1Char(':')))
            params.insert(want.mid(1), QUrl::fromPercentEncoding(have.toUtf8()));
        else if (want != have)
            return false;
    }
    const qsizetype next = pos + own.size();
    const QString pattern = node.isShell ? parentPattern : joinPattern(parentPattern, node.path);
    const bool shellBelow = inShell || node.isShell;
    const bool hasPage = node.screen != nullptr;
    // For /item/abc/edit the chain grows to /, /item/abc and /item/abc/edit; the last two both
    // carry id = abc.
    if (hasPage)
        chain.push_back(RoutePage{&node, RouteMatch{pathOf(segments, next), pattern, params}, inShell});
    if (hasPage && next == segments.size())
        return true;
    for (const RouteNode& child : node.children) {
        // params goes down by value, so what a failed child read does not reach its siblings.
        if (matchNode(child, pattern, shellBelow, segments, next, params, chain))
            return true;
    }
    // A failed child has already removed its own page, so the last one is this node's.
    if (hasPage)
        chain.pop_back();
    return false;
}

} // namespace

const std::vector<RouteNode>& routeTable()
{
    // RoutePage points into this table, so its nodes must not move or change once it is built.
    static const std::vector<RouteNode> table = buildTable();
    return table;
}

QString locationPath(const QString& location)
{
    qsizetype end = location.indexOf(QLatin1Char('?'));
    const qsizetype hash = location.indexOf(QLatin1Char('#'));
    // Whichever mark comes first ends the path: /unlock#a?b has # at 7 and ? at 9, and gives
    // /unlock.
    if (hash >= 0 && (end < 0 || hash < end))
        end = hash;
    return end < 0 ? location : location.left(end);
}

std::optional<std::vector<RoutePage>> matchLocation(const QString& location)
{
    const QString path = locationPath(location);
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // Empty parts are skipped, so /settings/ matches as /settings does.
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const RouteNode& node : routeTable()) {
        std::vector<RoutePage> chain;
        if (matchNode(node, QString(), false, segments, 0, {}, chain))
            return chain;
    }
    return std::nullopt;
}

ItemKind itemKindFromRouteName(const QString& name)
{
    ItemKind kind = ItemKind::login;
    return itemKindFromName(name, &kind) ? kind : ItemKind::login;
}

} // namespace pelmora::ui
