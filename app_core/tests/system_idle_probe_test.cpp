#include "app_core/services/host/system_idle_probe.h"

#include "platform/testing/wait.h"

#include <gtest/gtest.h>

using namespace pelmora;

TEST(SystemIdleProbeTest, ConvertsTheHostAnswerOrYieldsNull)
{
    struct Case {
        const char* name;
        std::function<QVariant()> host; // null function: no host handler
        std::optional<double> expected;
        QString logLine;
    };
    const std::vector<Case> cases = {
        {"seconds", [] { return QVariant(12.75); }, 12.75, {}},
        {"whole_number", [] { return QVariant(42); }, 42.0, {}},
        {"null", [] { return QVariant(); }, std::nullopt, {}},
        {"not_a_number", [] { return QVariant(QStringLiteral("12")); }, std::nullopt,
         QStringLiteral("[Pelmora] system idle query failed: the host answered a QString, not a number")},
        {"host_error",
         []() -> QVariant { throw channels::PlatformError(QStringLiteral("xss"), QStringLiteral("no extension")); },
         std::nullopt, QStringLiteral("[Pelmora] system idle query failed: PlatformException(xss, no extension, null)")},
        {"no_host", nullptr, std::nullopt,
         QStringLiteral("[Pelmora] system idle query failed: MissingPluginException(No implementation found for "
                        "method idleSeconds on channel cn.lumotek.pelmora.system_idle)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        channels::ChannelHub hub;
        channels::Endpoint app(hub, QStringLiteral("main"));
        QString seenMethod;
        if (c.host) {
            hub.setHostHandler(QString::fromLatin1(kSystemIdleChannel),
                               [&c, &seenMethod](channels::MethodCall call) -> QCoro::Task<QVariant> {
                                   seenMethod = call.method;
                                   co_return c.host();
                               });
        }
        QStringList lines;
        const std::optional<double> idle = pelmora::testing::waitFor(querySystemIdleSeconds(
            channels::MethodChannel(app, QString::fromLatin1(kSystemIdleChannel)),
            log::Logger(QStringLiteral("[Pelmora] "), [&lines](const QString& l) { lines.append(l); })));
        EXPECT_EQ(idle, c.expected);
        if (c.host) {
            EXPECT_EQ(seenMethod, QStringLiteral("idleSeconds"));
        }
        EXPECT_EQ(lines, c.logLine.isEmpty() ? QStringList() : QStringList{c.logLine});
    }
}
