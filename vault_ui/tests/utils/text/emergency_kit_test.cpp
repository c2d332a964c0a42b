/*
 * Checks the printable recovery document from its pieces up to the finished call. The builder is a
 * function of the values passed to it, so its tests compare text: the whole English page against a
 * stored file, selected Chinese lines, and escaped values. The data folder shown in the page comes
 * from environment variables, which a scope guard sets and puts back. The last tests run the
 * asynchronous call, which gathers language, date, fingerprint and folder itself, against a stub
 * service and a clock on virtual time.
 */
#include "vault_ui/utils/emergency_kit.h"

#include "vault_ui/l10n/app_localizations.h"

#include "app_core/services/common/service_providers.h"
#include "platform/clock/virtual_scheduler.h"
#include "platform/testing/wait.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QWidget>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace pelmora::ui {
namespace {

const AppLocalizations& emergencyKitEnglish()
{
    static const AppLocalizationsEn marker;
    return marker;
}

const AppLocalizations& emergencyKitChinese()
{
    static const AppLocalizationsZh marker;
    return marker;
}

// Sets an environment variable for one scope, then puts the old value back.
class EnvValue {
public:
    // A null value removes the variable, while an empty but non-null one sets it to nothing. The
    // name is kept as a pointer, so it has to outlive the guard; string literals do.
    EnvValue(const char* name, const QString& value) : name_(name), had_(qEnvironmentVariableIsSet(name))
    {
        // Read before the change below, or there would be nothing to restore. qgetenv gives an
        // empty array for an unset variable as well as for an empty one, which is why had_ is
        // recorded separately.
        old_ = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }
    ~EnvValue()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// The whole English document, as a person would open it.
QString expectedEnglishKit()
{
    // The path is built from a source folder fixed at compile time, so the test can run from any
    // working directory. A file that cannot be opened gives a null string, which the caller turns
    // into a failed assertion.
    QFile file(QStringLiteral(PELMORA_TEST_SOURCE_DIR "/vault_ui/tests/utils/text/data/emergency_kit_en.html"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

TEST(EmergencyKitTest, TheEnglishDocumentLineByLine)
{
    const QString html = buildEmergencyKitHtml(u"Pelmora"_s, u"AB12-CD34"_s,
                                               QDate(2026, 3, 7), emergencyKitEnglish(), u"RK-0001-0002"_s,
                                               u"~/.local/share/pelmora/"_s);
    const QString golden = expectedEnglishKit();
    ASSERT_FALSE(golden.isEmpty());
    const QStringList expected = golden.split(QLatin1Char('\n'));
    const QStringList actual = html.split(QLatin1Char('\n'));
    // Stops at the shorter of the two so that neither list is read past its end. The loop names
    // the lines that differ; the size and byte comparisons after it catch missing or extra lines.
    for (qsizetype i = 0; i < std::min(expected.size(), actual.size()); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "line " << i + 1;
    EXPECT_EQ(actual.size(), expected.size());
    EXPECT_EQ(html.toUtf8(), golden.toUtf8());
    EXPECT_TRUE(html.endsWith(u"</html>\n"_s));
}

TEST(EmergencyKitTest, TheChineseDocumentUsesTheChineseTextsAndProduct)
{
    const QString html = buildEmergencyKitHtml(u"岚匣"_s, u"—"_s, QDate(2026, 3, 7),
                                               emergencyKitChinese(), u"RK"_s, u"~/d/"_s);
    EXPECT_TRUE(html.startsWith(u"<!DOCTYPE html>\n<html lang=\"zh\">\n"_s));
    EXPECT_TRUE(html.endsWith(u"</html>\n"_s));
    // These are matched as whole lines, leading spaces included, because contains on a list of
    // strings compares complete entries.
    const QString lines[] = {
        u"<title>岚匣 应急套件</title>"_s,
        u"  <h1>岚匣 应急套件</h1>"_s,
        u"    <span>生成日期:2026-03-07</span>"_s,
        u"    <span>账户指纹:—</span>"_s,
        u"    <div class=\"hint\">岚匣 从不上传你的主密码,也没有任何副本。</div>"_s,
        u"      <li>本机:macOS 在 ~/Library/Application Support/pelmora/,Windows 在 "
                       "%APPDATA%\\\\pelmora\\\\,Linux 在 ~/d/。</li>"_s,
        u"      <li>记得主密码:任意设备安装 岚匣 → 输入主密码解锁;新设备可在欢迎页选「从同步连接已有保险库」。</li>"_s,
    };
    const QStringList actual = html.split(QLatin1Char('\n'));
    for (const QString& line : lines)
        EXPECT_TRUE(actual.contains(line)) << line.toStdString();
    // The English title must not be left anywhere, which would point to a text missing from the
    // translation.
    EXPECT_FALSE(html.contains(u"Emergency Kit"_s));
}

TEST(EmergencyKitTest, EveryInsertedValueIsEscaped)
{
    // Each argument that is free text carries characters with a meaning in HTML. The ampersand
    // must be escaped once only: "P&<b>" becomes "P&amp;&lt;b&gt;", whereas escaping it after the
    // brackets would give "&amp;lt;".
    const QString html = buildEmergencyKitHtml(u"P&<b>"_s, u"\"fp'"_s, QDate(2026, 3, 7),
                                               emergencyKitEnglish(), u"<script>alert(1)</script>"_s,
                                               u"/srv/<x>&%1/"_s);
    EXPECT_FALSE(html.contains(u"<script>"_s));
    EXPECT_FALSE(html.contains(u"<b>"_s));
    EXPECT_TRUE(html.contains(u"&lt;script&gt;alert(1)&lt;/script&gt;"_s));
    EXPECT_TRUE(html.contains(u"<h1>P&amp;&lt;b&gt; Emergency Kit</h1>"_s));
    EXPECT_TRUE(html.contains(u"Account fingerprint: &quot;fp&#39;</span>"_s));
    // A placeholder-looking value is inserted, not filled in again.
    EXPECT_TRUE(html.contains(u", /srv/&lt;x&gt;&amp;%1/ on Linux."_s));
}

TEST(EmergencyKitTest, TheDataFolderInEffectWithHomeWrittenAsTilde)
{
    const QString home = QDir::homePath();
    struct Case {
        const char* name;
        QString pelmoraDataDir;
        QString xdgDataHome;
        QString expected;
    };
    // The app's own variable wins over the XDG one, so "/x" leaves no trace in the first case. It
    // is used as it stands, while the XDG folder gets "pelmora" added. The result ends in one
    // slash, whether or not the value had one. With a home of /home/a, the last case is
    // /home/ax/p, which must not be shortened to "~x/p/".
    const Case cases[] = {
        {"own variable", home + u"/vaults"_s, u"/x"_s, u"~/vaults/"_s},
        {"own variable outside home", u"/srv/pelmora/"_s, QString(), u"/srv/pelmora/"_s},
        {"XDG data home", QString(), home + u"/.data"_s, u"~/.data/pelmora/"_s},
        {"default", QString(), QString(), u"~/.local/share/pelmora/"_s},
        // A sibling whose name starts like the home folder is not under it.
        {"home-like prefix", home + u"x/p"_s, QString(), home + u"x/p/"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both variables are set or removed in each case, so values from the machine running the
        // tests cannot leak in. The guards put them back before the next case starts.
        const EnvValue own("PELMORA_DATA_DIR", c.pelmoraDataDir);
        const EnvValue xdg("XDG_DATA_HOME", c.xdgDataHome);
        EXPECT_EQ(kitDataDirectory(), c.expected);
    }
}

// The account's fingerprint, or a failed lookup; nothing else is asked.
class FingerprintService final : public VaultInfoService {
public:
    FingerprintService(std::optional<QString> fingerprint, bool fails)
        : fingerprint_(std::move(fingerprint)), fails_(fails)
    {
    }
    // Being a coroutine, this does not throw at the call: the exception is kept in the task and
    // comes out where the task is awaited, like a real lookup that fails midway.
    QCoro::Task<std::optional<QString>> accountFingerprint() override
    {
        if (fails_)
            throw std::runtime_error("lookup failed");
        co_return fingerprint_;
    }

    // Without a co_return these are ordinary functions that throw as soon as they are called, so a
    // builder that starts asking for more than the fingerprint makes the tests fail.
    QCoro::Task<VaultInfo> get() override { throw unexpected(); }
    QCoro::Task<QList<VaultListEntry>> listVaults() override { throw unexpected(); }
    QCoro::Task<QString> currentVaultId() override { throw unexpected(); }
    QCoro::Task<QString> newVaultId() override { throw unexpected(); }
    QCoro::Task<VaultListEntry> createNamedVault(QString, QString, QString) override { throw unexpected(); }
    QCoro::Task<void> renameVault(QString, QString) override { throw unexpected(); }
    QCoro::Task<void> deleteVault(QString) override { throw unexpected(); }
    QCoro::Task<void> setActiveVault(QString) override { throw unexpected(); }
    QCoro::Task<int> moveAllItems(QString, QString) override { throw unexpected(); }
    QCoro::Task<int> vaultItemCount(QString) override { throw unexpected(); }
    QCoro::Task<QString> setupRecoveryKey() override { throw unexpected(); }
    QCoro::Task<QString> prepareRecoveryKey() override { throw unexpected(); }
    QCoro::Task<void> commitRecoveryKey(QString) override { throw unexpected(); }
    QCoro::Task<void> resetMasterPasswordWithRecoveryKey(QString, QString) override { throw unexpected(); }
    QCoro::Task<std::optional<QString>> masterPasswordHint() override { throw unexpected(); }
    QCoro::Task<void> setMasterPasswordHint(std::optional<QString>) override { throw unexpected(); }
    QCoro::Task<void> eraseLocalData() override { throw unexpected(); }

private:
    // A logic_error is not a runtime_error, so a call that was not expected cannot pass for the
    // failed lookup that the last test waits for.
    static std::logic_error unexpected() { return std::logic_error("not used by the kit"); }

    std::optional<QString> fingerprint_;
    bool fails_;
};

class KitForAccountTest : public ::testing::Test {
protected:
    KitForAccountTest()
    {
        // Noon local time, well away from midnight, so the date printed in the document is 7 March
        // in the machine's own time zone.
        scheduler.setNow(QDateTime(QDate(2026, 3, 7), QTime(12, 0)).toMSecsSinceEpoch());
    }

    std::unique_ptr<rx::Container> containerWith(std::optional<QString> fingerprint, bool fails = false)
    {
        auto service = std::make_shared<FingerprintService>(std::move(fingerprint), fails);
        // The container works on the fixture's scheduler and must not outlive it; the tests keep
        // it in a local variable, which ends before the fixture does.
        return std::make_unique<rx::Container>(
            scheduler,
            std::vector<rx::Override>{rx::overrideWithValue(vaultInfoServiceProvider,
                                                            std::shared_ptr<VaultInfoService>(service))});
    }

    platform::VirtualScheduler scheduler;
    // Held as a member so the folder stays in force for the whole test, including the asynchronous
    // part, and is put back when the fixture is destroyed. The value has no final slash; the
    // document shows one.
    const EnvValue dataDir{"PELMORA_DATA_DIR", u"/srv/pelmora"_s};
};

TEST_F(KitForAccountTest, UsesTheScreensLanguageTheClocksDateAndTheFingerprint)
{
    QWidget window;
    auto container = containerWith(u"AB12"_s);

    // The language is taken from the widget's locale, not from the container: the same container
    // gives an English and then a Chinese document once the locale changes, product name included.
    window.setLocale(QLocale(QLocale::English));
    const QString emergencyKitEnglish = testing::waitFor(buildKitForCurrentAccount(&window, *container, u"RK-1"_s));
    EXPECT_TRUE(emergencyKitEnglish.startsWith(u"<!DOCTYPE html>\n<html lang=\"en\">"_s));
    EXPECT_TRUE(emergencyKitEnglish.contains(u"<h1>Pelmora Emergency Kit</h1>"_s));
    EXPECT_TRUE(emergencyKitEnglish.contains(u"<span>Generated: 2026-03-07</span>"_s));
    EXPECT_TRUE(emergencyKitEnglish.contains(u"<span>Account fingerprint: AB12</span>"_s));
    // The end of the style attribute is part of the match, so the key has to stand in its own box
    // and not just anywhere on the page.
    EXPECT_TRUE(emergencyKitEnglish.contains(u"6px;\">RK-1</div>"_s));
    EXPECT_TRUE(emergencyKitEnglish.contains(u" /srv/pelmora/ on Linux."_s));

    window.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    const QString emergencyKitChinese = testing::waitFor(buildKitForCurrentAccount(&window, *container, u"…"_s));
    EXPECT_TRUE(emergencyKitChinese.startsWith(u"<!DOCTYPE html>\n<html lang=\"zh\">"_s));
    EXPECT_TRUE(emergencyKitChinese.contains(u"<h1>岚匣 应急套件</h1>"_s));
    EXPECT_TRUE(emergencyKitChinese.contains(u"<span>生成日期:2026-03-07</span>"_s));
    EXPECT_TRUE(emergencyKitChinese.contains(u"6px;\">…</div>"_s));
}

TEST_F(KitForAccountTest, NoFingerprintIsWrittenAsADashAndAFailedLookupReachesTheCaller)
{
    QWidget window;
    window.setLocale(QLocale(QLocale::English));
    // An account without a fingerprint is a normal case and still gives a complete document,
    // unlike the failed lookup below.
    auto none = containerWith(std::nullopt);
    EXPECT_TRUE(testing::waitFor(buildKitForCurrentAccount(&window, *none, u"RK"_s))
                    .contains(u"<span>Account fingerprint: —</span>"_s));

    auto failing = containerWith(std::nullopt, true);
    // The error has to pass through the builder and the wait unchanged in type; swallowing it and
    // writing a dash would hide the failure from the caller.
    EXPECT_THROW(testing::waitFor(buildKitForCurrentAccount(&window, *failing, u"RK"_s)),
                 std::runtime_error);
}

} // namespace
} // namespace pelmora::ui
