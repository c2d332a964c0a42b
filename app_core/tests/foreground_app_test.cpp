#include "app_core/services/foreground_app.h"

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
