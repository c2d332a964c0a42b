#include "app_core/services/host/foreground_app.h"
#include "platform/testing/wait.h"

#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace pelmora;

namespace {
QVariantMap app(QVariant identity, QVariant name, QVariant icon = {})
{
    QVariantMap m{{QStringLiteral("identity"), identity}, {QStringLiteral("name"), name}};
    if (icon.isValid())
        m.insert(QStringLiteral("iconPng"), icon);
    return m;
}
} // namespace

TEST(ForegroundAppTest, ReadsTheHostsDescription)
{
    const QByteArray png("\x89PNG\r\n", 6);
    struct Case {
        const char* name;
        QVariant arguments;
        std::optional<ForegroundApp> expected;
    };
    const std::vector<Case> cases = {
        {"both_texts_trimmed", app(QStringLiteral(" org.mozilla.firefox "), QStringLiteral(" Firefox\n")),
         ForegroundApp{QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"), {}}},
        {"name_stands_in_for_identity", app(QStringLiteral("  "), QStringLiteral("Terminal")),
         ForegroundApp{QStringLiteral("Terminal"), QStringLiteral("Terminal"), {}}},
        {"identity_stands_in_for_name", app(QStringLiteral("kitty"), QVariant()),
         ForegroundApp{QStringLiteral("kitty"), QStringLiteral("kitty"), {}}},
        {"icon_as_bytes", app(QStringLiteral("a"), QStringLiteral("A"), png),
         ForegroundApp{QStringLiteral("a"), QStringLiteral("A"), png}},
        {"icon_as_byte_list", app(QStringLiteral("a"), QStringLiteral("A"), QVariantList{0x89, 0x50, 255}),
         ForegroundApp{QStringLiteral("a"), QStringLiteral("A"), QByteArray("\x89\x50\xff", 3)}},
        {"icon_list_out_of_range", app(QStringLiteral("a"), QStringLiteral("A"), QVariantList{1, 256}),
         ForegroundApp{QStringLiteral("a"), QStringLiteral("A"), {}}},
        {"icon_as_base64", app(QStringLiteral("a"), QStringLiteral("A"), QString::fromLatin1(png.toBase64())),
         ForegroundApp{QStringLiteral("a"), QStringLiteral("A"), png}},
        {"icon_undecodable_text", app(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("not*base64!")),
         ForegroundApp{QStringLiteral("a"), QStringLiteral("A"), {}}},
        {"empty_map", QVariantMap{}, std::nullopt},
        {"texts_blank", app(QStringLiteral(" "), QStringLiteral("")), std::nullopt},
        {"texts_not_text", app(42, true), std::nullopt},
        {"no_map", QVariant(QStringLiteral("Firefox")), std::nullopt},
        {"null", QVariant(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ForegroundApp> got = ForegroundApp::fromChannel(c.arguments);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->identity, c.expected->identity);
            EXPECT_EQ(got->name, c.expected->name);
            EXPECT_EQ(got->iconPng, c.expected->iconPng);
        }
    }
}

TEST(ForegroundAppServiceTest, AFailingHostIsLoggedAndGivesNothing)
{
    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, QStringLiteral("main")};
    QStringList lines;
    ForegroundAppService service(endpoint,
                                 log::Logger(QStringLiteral("[Pelmora] "), [&lines](const QString& l) { lines << l; }));
    hub.setHostHandler(QString::fromLatin1(kForegroundAppChannel), [](channels::MethodCall) -> QCoro::Task<QVariant> {
        throw channels::PlatformError(QStringLiteral("no_display"), QStringLiteral("no X server"));
        co_return QVariant();
    });
    EXPECT_EQ(pelmora::testing::waitFor(service.capture()), std::nullopt);
    EXPECT_EQ(lines, QStringList{QStringLiteral(
                         "[Pelmora] foreground app capture failed: PlatformException(no_display, no X server, null)")});

    // A reply that names no application is nothing, and no failure.
    lines.clear();
    hub.setHostHandler(QString::fromLatin1(kForegroundAppChannel),
                       [](channels::MethodCall) -> QCoro::Task<QVariant> { co_return QVariant(QStringLiteral("x")); });
    EXPECT_EQ(pelmora::testing::waitFor(service.capture()), std::nullopt);
    EXPECT_TRUE(lines.isEmpty());
}
