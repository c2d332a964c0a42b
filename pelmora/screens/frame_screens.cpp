/*
 * Registers the states of the `cli-confirm` screen, one for each of four sample requests.
 * addCliConfirm() wraps a request in a builder, which the renderer runs later to open the dialog
 * on the sample window. The requests are plain data, so the pictures need no command line behind
 * them.
 */
#include "vault_ui/screens/registrations.h"

#include "pelmora/app/cli_confirm.h"
#include "design_system/components/confirm_dialog.h"
#include "vault_ui/screens/screen_catalog.h"

namespace pelmora {

namespace {

// armed: as it looks a second after it opened, Allow live.
void addCliConfirm(ui::ScreenCatalog& catalog, const char* state, CliConfirmRequest request, bool armed = false)
{
    // Captures the request by value: the builder runs after this function has returned, and again
    // for each theme and language.
    catalog.add(ui::ScreenState{QStringLiteral("cli-confirm"), QString::fromLatin1(state), QSize(900, 640),
                                [request, armed](ui::ScreenSample& sample) {
                                    // The answer callback is empty, so choosing in the dialog
                                    // carries nothing out.
                                    ConfirmDialog* dialog =
                                        openCliConfirmDialog(sample.window, request, [](CliConfirmAnswer) {});
                                    if (armed)
                                        armCliConfirmAllow(dialog);
                                }});
}

// Builds a heading and 14 numbered lines, the first being "  1. GitHub (login)", to show the
// dialog with a long text. The 14 in the heading is typed by hand and must match the number of
// titles.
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
    // Summary text and field list are written separately and must agree. The password has no value
    // in the list, and the text says only that it is set.
    addCliConfirm(catalog, "create",
                  {1,
                   QStringLiteral("create"),
                   QStringLiteral("Create login \"Example\"\nFields set: username, url, password\n"
                                  "  username: \"alice@example.com\"\n  url: \"https://example.com\"\n  password: (set)"),
                   QStringLiteral("cli"),
                   QStringLiteral("login"),
                   QStringLiteral("Example"),
                   QString(),
                   {{QStringLiteral("username"), QStringLiteral("\"alice@example.com\"")},
                    {QStringLiteral("url"), QStringLiteral("\"https://example.com\"")},
                    {QStringLiteral("password"), std::nullopt}}});
    // Names an existing item, so the id appears both in the text and as its own value.
    addCliConfirm(catalog, "edit-assistant",
                  {4,
                   QStringLiteral("edit"),
                   QStringLiteral("Change login \"Staging DB\" (id 4f3k2j)\nFields changed: password\n  password: (changed)"),
                   QStringLiteral("assistant"),
                   QStringLiteral("login"),
                   QStringLiteral("Staging DB"),
                   QStringLiteral("4f3k2j"),
                   {{QStringLiteral("password"), std::nullopt}}},
                  true);
    // The initialiser stops after the origin, so the remaining members keep their defaults.
    addCliConfirm(catalog, "delete", {2, QStringLiteral("delete"), longDeletion(), QStringLiteral("cli")}, true);
    addCliConfirm(catalog, "other",
                  {3, QStringLiteral("move"), QStringLiteral("Move item \"Bank of Example\" to vault \"Family\""),
                   QStringLiteral("extension")});
}

} // namespace pelmora
