/*
 * Asks a scripted host for the system's idle seconds over a method channel and checks both the
 * answer and the log. Numbers come back as a double, and every other outcome in the table as no
 * value. A failure also leaves one log line, but a null answer is no failure and logs nothing.
 */
#include "app_core/services/lock/system_idle_probe.h"

#include "platform/testing/wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace pelmora;

TEST(SystemIdleProbeTest, ConvertsTheHostAnswerOrYieldsNull)
{
    struct Case {
        const char* name;
        std::function<QVariant()> host; // null function: no host handler
        std::optional<double> expected;
        // Empty means that nothing may be logged.
        QString logLine;
    };
    const std::vector<Case> cases = {
        {"seconds", [] { return QVariant(12.75); }, 12.75, {}},
        {"whole_number", [] { return QVariant(42); }, 42.0, {}},
        {"null", [] { return QVariant(); }, std::nullopt, {}},
        {"not_a_number", [] { return QVariant(u"12"_s); }, std::nullopt,
         u"[Pelmora] system idle query failed: the host answered a QString, not a number"_s},
        {"host_error",
         []() -> QVariant { throw channels::PlatformError(u"xss"_s, u"no extension"_s); },
         std::nullopt, u"[Pelmora] system idle query failed: PlatformException(xss, no extension, null)"_s},
        {"no_host", nullptr, std::nullopt,
         u"[Pelmora] system idle query failed: MissingPluginException(No implementation found for "
                        "method idleSeconds on channel cn.lumotek.pelmora.system_idle)"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new hub for each case, so no handler of an earlier case is left to answer "no_host".
        channels::ChannelHub hub;
        channels::Endpoint app(hub, u"main"_s);
        QString seenMethod;
        if (c.host) {
            hub.setHostHandler(QString::fromLatin1(kSystemIdleChannel),
                               [&c, &seenMethod](channels::MethodCall call) -> QCoro::Task<QVariant> {
                                   // Noted before the host function runs, so the name is also
                                   // known when that function throws.
                                   seenMethod = call.method;
                                   co_return c.host();
                               });
        }
        QStringList lines;
        const std::optional<double> idle = pelmora::testing::waitFor(querySystemIdleSeconds(
            channels::MethodChannel(app, QString::fromLatin1(kSystemIdleChannel)),
            log::Logger(u"[Pelmora] "_s, [&lines](const QString& l) { lines.append(l); })));
        EXPECT_EQ(idle, c.expected);
        // Without a handler nothing records the method, and seenMethod stays empty.
        if (c.host) {
            EXPECT_EQ(seenMethod, u"idleSeconds"_s);
        }
        // Compares the whole list, so a second line or an unexpected one fails too.
        EXPECT_EQ(lines, c.logLine.isEmpty() ? QStringList() : QStringList{c.logLine});
    }
}
