/*
 * Checks how a loosely typed host reply is turned into a ForegroundApp, and what the service does
 * when the host fails. The first test feeds replies straight to fromChannel, without a channel,
 * and compares the parsed fields one by one. The second installs a handler on a ChannelHub and
 * runs capture() through the service's endpoint, so errors and log lines take the full path. There
 * a thrown PlatformError yields nullopt plus one log line, while an unusable reply yields nullopt
 * with no line.
 */
#include "app_core/services/quick_access/foreground_app.h"
#include "platform/testing/wait.h"

#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {
// Identity and name are inserted even when invalid, but the icon key is left out unless a value is
// given, so a reply without an icon lacks the key altogether.
QVariantMap app(QVariant identity, QVariant name, QVariant icon = {})
{
    QVariantMap m{{u"identity"_s, identity}, {u"name"_s, name}};
    if (icon.isValid())
        m.insert(u"iconPng"_s, icon);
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
    // A text missing after trimming is replaced by the other one; nullopt results when neither
    // remains. A bad icon costs just the icon: in the list {1, 256} the 256 does not fit a byte,
    // so the whole icon is dropped, while 255 still passes.
    const std::vector<Case> cases = {
        {"both_texts_trimmed", app(u" org.mozilla.firefox "_s, u" Firefox\n"_s),
         ForegroundApp{u"org.mozilla.firefox"_s, u"Firefox"_s, {}}},
        {"name_stands_in_for_identity", app(u"  "_s, u"Terminal"_s),
         ForegroundApp{u"Terminal"_s, u"Terminal"_s, {}}},
        {"identity_stands_in_for_name", app(u"kitty"_s, QVariant()),
         ForegroundApp{u"kitty"_s, u"kitty"_s, {}}},
        {"icon_as_bytes", app(u"a"_s, u"A"_s, png),
         ForegroundApp{u"a"_s, u"A"_s, png}},
        {"icon_as_byte_list", app(u"a"_s, u"A"_s, QVariantList{0x89, 0x50, 255}),
         ForegroundApp{u"a"_s, u"A"_s, QByteArray("\x89\x50\xff", 3)}},
        {"icon_list_out_of_range", app(u"a"_s, u"A"_s, QVariantList{1, 256}),
         ForegroundApp{u"a"_s, u"A"_s, {}}},
        {"icon_as_base64", app(u"a"_s, u"A"_s, QString::fromLatin1(png.toBase64())),
         ForegroundApp{u"a"_s, u"A"_s, png}},
        {"icon_undecodable_text", app(u"a"_s, u"A"_s, u"not*base64!"_s),
         ForegroundApp{u"a"_s, u"A"_s, {}}},
        {"empty_map", QVariantMap{}, std::nullopt},
        {"texts_blank", app(u" "_s, u""_s), std::nullopt},
        {"texts_not_text", app(42, true), std::nullopt},
        {"no_map", QVariant(u"Firefox"_s), std::nullopt},
        {"null", QVariant(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ForegroundApp> got = ForegroundApp::fromChannel(c.arguments);
        // ASSERT leaves the whole test at the first mismatch, which protects the dereference of
        // c.expected below.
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
    channels::Endpoint endpoint{hub, u"main"_s};
    QStringList lines;
    ForegroundAppService service(endpoint,
                                 log::Logger(u"[Pelmora] "_s, [&lines](const QString& l) { lines << l; }));
    hub.setHostHandler(QString::fromLatin1(kForegroundAppChannel), [](channels::MethodCall) -> QCoro::Task<QVariant> {
        throw channels::PlatformError(u"no_display"_s, u"no X server"_s);
        // This unreachable co_return makes the lambda a coroutine, so the exception travels inside
        // the task instead of being thrown at the call.
        co_return QVariant();
    });
    EXPECT_EQ(pelmora::testing::waitFor(service.capture()), std::nullopt);
    EXPECT_EQ(lines, QStringList{u"[Pelmora] foreground app capture failed: PlatformException(no_display, no X server, null)"_s});

    // A reply that names no application is nothing, and no failure.
    lines.clear();
    hub.setHostHandler(QString::fromLatin1(kForegroundAppChannel),
                       [](channels::MethodCall) -> QCoro::Task<QVariant> { co_return QVariant(u"x"_s); });
    EXPECT_EQ(pelmora::testing::waitFor(service.capture()), std::nullopt);
    EXPECT_TRUE(lines.isEmpty());
}
