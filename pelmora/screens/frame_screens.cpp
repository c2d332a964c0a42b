#include "vault_ui/screens/registrations.h"

#include "pelmora/app/cli_confirm.h"
#include "vault_ui/screens/screen_catalog.h"

namespace pelmora {

namespace {

void addCliConfirm(ui::ScreenCatalog& catalog, const char* state, CliConfirmRequest request)
{
    catalog.add(ui::ScreenState{QStringLiteral("cli-confirm"), QString::fromLatin1(state), QSize(900, 640),
                                [request](ui::ScreenSample& sample) {
                                    openCliConfirmDialog(sample.window, request, [](bool) {});
                                }});
}

QString longDeletion()
{
    QStringList lines{QStringLiteral("Delete 14 items from vault \"Work\":")};
    const char* titles[] = {"GitHub", "GitLab", "AWS root", "Staging database", "Jira", "Confluence", "Slack",
                            "Grafana", "Sentry", "VPN gateway", "Build server", "npm", "Docker Hub", "Mail relay"};
    int n = 1;
    for (const char* title : titles)
        lines << QStringLiteral("  %1. %2 (login)").arg(n++).arg(QString::fromLatin1(title));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

void ui::registerFrameScreens(ui::ScreenCatalog& catalog)
{
    addCliConfirm(catalog, "create",
                  {1, QStringLiteral("create"),
                   QStringLiteral("Create login \"Example\"\n  username: alice@example.com\n  url: https://example.com")});
    addCliConfirm(catalog, "delete", {2, QStringLiteral("delete"), longDeletion()});
    addCliConfirm(catalog, "other",
                  {3, QStringLiteral("move"), QStringLiteral("Move item \"Bank of Example\" to vault \"Family\"")});
}

} // namespace pelmora
