// The AutoFill service over a scripted host: what reaches the host's store,
// which details are fetched again, and the quiet stop when the host has no
// AutoFill channel (as on Linux).
#include "app_core/services/host/macos_autofill_service.h"

#include "platform/testing/wait.h"

#include <QVariantList>

#include <gtest/gtest.h>

#include <map>

using namespace pelmora;

namespace {

const QDateTime kAutoFillT0 = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);

VaultItem autoFillLogin(const QString& id, const QString& user, const QString& password, qint64 updatedOffsetMs = 0)
{
    return VaultItem(VaultItemFields{.id = id,
                                     .kind = ItemKind::login,
                                     .title = id + QStringLiteral(" title"),
                                     .username = user,
                                     .password = password,
                                     .urls = {QStringLiteral("https://") + id + QStringLiteral(".example")},
                                     .createdAt = kAutoFillT0,
                                     .updatedAt = kAutoFillT0.addMSecs(updatedOffsetMs)});
}

VaultItem autoFillPasskey(const QString& id, ExtraFields extra)
{
    return VaultItem(VaultItemFields{.id = id,
                                     .kind = ItemKind::customItem,
                                     .title = id,
                                     .subtitle = QStringLiteral("alice"),
                                     .tags = {QStringLiteral("passkey")},
                                     .createdAt = kAutoFillT0,
                                     .updatedAt = kAutoFillT0,
                                     .extra = std::move(extra)});
}

// A host serving the AutoFill channel (or not), and a vault whose details
// the service fetches.
struct AutoFillFixture {
    explicit AutoFillFixture(bool served = true)
    {
        if (served)
            serve();
    }
    void serve()
    {
        hub.setHostHandler(QString::fromLatin1(kAutoFillChannel), [this](channels::MethodCall call) -> QCoro::Task<QVariant> {
            calls << call.method;
            arguments[call.method] = call.arguments.toMap().value(QStringLiteral("items")).toList();
            if (call.method == QLatin1String("registerCredentials"))
                co_return QVariantMap{{QStringLiteral("saved"), savedAnswer}};
            if (call.method == QLatin1String("getState"))
                co_return stateAnswer;
            co_return QVariant();
        });
    }
    QCoro::Task<std::optional<VaultItem>> fetch(QString id)
    {
        fetched << id;
        const auto it = details.find(id);
        co_return it == details.end() ? std::nullopt : std::optional<VaultItem>(it->second);
    }
    VaultItemList list(std::vector<VaultItem> items)
    {
        for (const VaultItem& item : items)
            details.insert_or_assign(item.id(), item);
        return VaultItemList(std::move(items));
    }
    QStringList ids(const QString& method, const char* key = "id") const
    {
        QStringList out;
        for (const QVariant& e : arguments.value(method))
            out << e.toMap().value(QString::fromLatin1(key)).toString();
        return out;
    }

    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, QStringLiteral("main")};
    std::map<QString, VaultItem> details;
    QStringList fetched;
    QStringList calls;
    QHash<QString, QVariantList> arguments;
    QStringList lines;
    int savedAnswer = 0;
    QVariant stateAnswer;
    std::shared_ptr<AutoFillStop> stop = std::make_shared<AutoFillStop>();
    MacosAutoFillService service{endpoint, [this](QString id) { return fetch(std::move(id)); }, stop,
                                 log::Logger(QStringLiteral("[Pelmora] "), [this](const QString& l) { lines << l; })};
};

} // namespace

TEST(MacosAutoFillServiceTest, SendsLiveLoginsAndFetchesOnlyChangedOnes)
{
    AutoFillFixture f;
    f.savedAnswer = 2;
    VaultItem archived = autoFillLogin(QStringLiteral("old"), QStringLiteral("u"), QStringLiteral("p"));
    archived = VaultItem([&] {
        VaultItemFields fields = archived.fields();
        fields.archivedAt = kAutoFillT0;
        return fields;
    }());
    const VaultItemList first = f.list({autoFillLogin(QStringLiteral("mail"), QStringLiteral(" me "), QStringLiteral("  pw1 ")),
                                        autoFillLogin(QStringLiteral("bank"), QStringLiteral("me"), QStringLiteral("pw2")),
                                        autoFillLogin(QStringLiteral("blank"), QStringLiteral("me"), QStringLiteral("   ")),
                                        archived});
    EXPECT_EQ(pelmora::testing::waitFor(f.service.registerItems(first)), 2);
    EXPECT_EQ(f.fetched, (QStringList{QStringLiteral("mail"), QStringLiteral("bank"), QStringLiteral("blank")}));
    // The host's state first, once: it tells whether the channel exists.
    EXPECT_EQ(f.calls, (QStringList{QStringLiteral("getState"), QStringLiteral("syncVaultSnapshot"),
                                    QStringLiteral("registerCredentials"), QStringLiteral("syncPasskeyIndex")}));
    QStringList sent = f.ids(QStringLiteral("registerCredentials"));
    sent.sort();
    EXPECT_EQ(sent, (QStringList{QStringLiteral("bank"), QStringLiteral("mail")}));
    // Trimmed values; the password only in the snapshot.
    for (const QVariant& e : f.arguments.value(QStringLiteral("syncVaultSnapshot"))) {
        const QVariantMap m = e.toMap();
        if (m.value(QStringLiteral("id")) == QStringLiteral("mail")) {
            EXPECT_EQ(m.value(QStringLiteral("password")), QStringLiteral("pw1"));
            EXPECT_EQ(m.value(QStringLiteral("username")), QStringLiteral("me"));
            EXPECT_EQ(m.value(QStringLiteral("url")), QStringLiteral("https://mail.example"));
        }
    }
    for (const QVariant& e : f.arguments.value(QStringLiteral("registerCredentials")))
        EXPECT_FALSE(e.toMap().contains(QStringLiteral("password")));
    EXPECT_EQ(f.lines.value(0), QStringLiteral("[Pelmora] autofill diff: fetched=2 reused=0 total=2"));

    // Unchanged logins are not fetched again; a changed one is; a trashed one leaves.
    f.fetched.clear();
    f.lines.clear();
    VaultItem trashed = VaultItem([&] {
        VaultItemFields fields = f.details.at(QStringLiteral("bank")).fields();
        fields.deletedAt = kAutoFillT0;
        return fields;
    }());
    const VaultItemList second = f.list({autoFillLogin(QStringLiteral("mail"), QStringLiteral("me"), QStringLiteral("pw1")),
                                         trashed,
                                         autoFillLogin(QStringLiteral("blank"), QStringLiteral("me"), QStringLiteral("now-set"), 5)});
    f.calls.clear();
    pelmora::testing::waitFor(f.service.registerItems(second));
    EXPECT_EQ(f.fetched, QStringList{QStringLiteral("blank")});
    EXPECT_FALSE(f.calls.contains(QStringLiteral("getState")));
    sent = f.ids(QStringLiteral("registerCredentials"));
    sent.sort();
    EXPECT_EQ(sent, (QStringList{QStringLiteral("blank"), QStringLiteral("mail")}));
    EXPECT_EQ(f.lines.value(0), QStringLiteral("[Pelmora] autofill diff: fetched=1 reused=1 total=2"));
}

TEST(MacosAutoFillServiceTest, PasskeysWithoutLoginsClearTheStoreAndStillSendTheIndex)
{
    AutoFillFixture f;
    const ExtraFields full{{QStringLiteral("passkey_rp_id"), QStringLiteral("example.com")},
                           {QStringLiteral("passkey_credential_id"), QStringLiteral("cred")},
                           {QStringLiteral("passkey_private_key"), QStringLiteral("key")},
                           {QStringLiteral("passkey_algorithm"), QStringLiteral("-7")}};
    ExtraFields noAlgorithm = full;
    noAlgorithm.remove(QStringLiteral("passkey_algorithm"));
    const VaultItemList items = f.list({autoFillPasskey(QStringLiteral("pk"), full),
                                        autoFillPasskey(QStringLiteral("pk-broken"), noAlgorithm)});
    EXPECT_EQ(pelmora::testing::waitFor(f.service.registerItems(items)), 0);
    EXPECT_EQ(f.calls, (QStringList{QStringLiteral("getState"), QStringLiteral("clearCredentials"),
                                    QStringLiteral("syncPasskeyIndex"), QStringLiteral("registerPasskeys")}));
    const QVariantList sent = f.arguments.value(QStringLiteral("registerPasskeys"));
    ASSERT_EQ(sent.size(), 1);
    const QVariantMap entry = sent.first().toMap();
    EXPECT_EQ(entry.value(QStringLiteral("rp_id")), QStringLiteral("example.com"));
    EXPECT_EQ(entry.value(QStringLiteral("user_name")), QStringLiteral("alice"));
    EXPECT_EQ(entry.value(QStringLiteral("user_handle")), QString());
}

TEST(MacosAutoFillServiceTest, StateReadsTheHostAnswer)
{
    struct Case {
        const char* name;
        QVariant answer;
        AutoFillState expected;
    };
    const Case cases[] = {
        {"enabled", QVariantMap{{QStringLiteral("isEnabled"), true}, {QStringLiteral("supportsIncrementalUpdates"), true}},
         {true, true, true}},
        {"not enabled", QVariantMap{{QStringLiteral("isEnabled"), false}}, {false, false, true}},
        {"not a map", QVariant(QStringLiteral("yes")), {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutoFillFixture f;
        f.stateAnswer = c.answer;
        EXPECT_EQ(pelmora::testing::waitFor(f.service.state()), c.expected);
    }
}

// Linux: the host registers no AutoFill channel. One log line, then every
// call is a silent no-op, for every service of the UI instance.
TEST(MacosAutoFillServiceTest, AHostWithoutTheChannelStopsTheServiceAfterOneLine)
{
    AutoFillFixture f(false);
    const VaultItemList items = f.list({autoFillLogin(QStringLiteral("mail"), QStringLiteral("me"), QStringLiteral("pw")),
                                        autoFillLogin(QStringLiteral("bank"), QStringLiteral("me"), QStringLiteral("pw2"))});
    EXPECT_EQ(pelmora::testing::waitFor(f.service.registerItems(items)), 0);
    EXPECT_TRUE(f.stop->stopped);
    // The host was asked first: no login was read in full for a channel that is not there.
    EXPECT_TRUE(f.fetched.isEmpty()) << f.fetched.join(u',').toStdString();
    EXPECT_EQ(f.service.cachedCount(), 0);
    ASSERT_EQ(f.lines.size(), 1) << f.lines.join(u'\n').toStdString();
    EXPECT_TRUE(f.lines.last().contains(QStringLiteral("autofill native plugin 未注册")));

    f.lines.clear();
    f.fetched.clear();
    EXPECT_EQ(pelmora::testing::waitFor(f.service.state()), (AutoFillState{false, false, false}));
    EXPECT_EQ(pelmora::testing::waitFor(f.service.registerItems(items)), 0);
    EXPECT_FALSE(pelmora::testing::waitFor(f.service.openEnableSettings()));
    pelmora::testing::waitFor(f.service.clear());
    EXPECT_EQ(f.service.cachedCount(), 0);
    EXPECT_TRUE(f.lines.isEmpty()) << f.lines.join(u'\n').toStdString();
    EXPECT_TRUE(f.fetched.isEmpty());

    // The flag is the instance's: a second service there starts stopped.
    MacosAutoFillService other(f.endpoint, [](QString) -> QCoro::Task<std::optional<VaultItem>> { co_return std::nullopt; },
                               f.stop, log::Logger());
    f.serve();
    EXPECT_EQ(pelmora::testing::waitFor(other.state()), (AutoFillState{false, false, false}));
    EXPECT_TRUE(f.calls.isEmpty());
}

TEST(MacosAutoFillServiceTest, HostErrorsAreLoggedAndAnsweredNeutrally)
{
    AutoFillFixture f(false);
    f.hub.setHostHandler(QString::fromLatin1(kAutoFillChannel), [](channels::MethodCall) -> QCoro::Task<QVariant> {
        throw channels::PlatformError(QStringLiteral("denied"), QStringLiteral("no"));
        co_return QVariant();
    });
    EXPECT_EQ(pelmora::testing::waitFor(f.service.state()), (AutoFillState{false, false, true}));
    EXPECT_FALSE(pelmora::testing::waitFor(f.service.openEnableSettings()));
    EXPECT_FALSE(f.stop->stopped);
    EXPECT_EQ(f.lines, (QStringList{QStringLiteral("[Pelmora] autofill getState failed: PlatformException(denied, no, null)"),
                                    QStringLiteral("[Pelmora] autofill openSettings failed: PlatformException(denied, no, null)")}));
}

// A host that serves the channel but fails the state question still gets the
// logins: the failure says nothing about the channel being absent.
TEST(MacosAutoFillServiceTest, AFailedStateQuestionStillRegisters)
{
    AutoFillFixture f;
    f.savedAnswer = 1;
    f.hub.setHostHandler(QString::fromLatin1(kAutoFillChannel), [&f](channels::MethodCall call) -> QCoro::Task<QVariant> {
        f.calls << call.method;
        if (call.method == QLatin1String("getState"))
            throw channels::PlatformError(QStringLiteral("busy"));
        if (call.method == QLatin1String("registerCredentials"))
            co_return QVariantMap{{QStringLiteral("saved"), f.savedAnswer}};
        co_return QVariant();
    });
    const VaultItemList items = f.list({autoFillLogin(QStringLiteral("mail"), QStringLiteral("me"), QStringLiteral("pw"))});
    EXPECT_EQ(pelmora::testing::waitFor(f.service.registerItems(items)), 1);
    EXPECT_FALSE(f.stop->stopped);
    EXPECT_EQ(f.fetched, QStringList{QStringLiteral("mail")});
    EXPECT_EQ(f.lines.value(0), QStringLiteral("[Pelmora] autofill getState failed: PlatformException(busy, , null)"));
}
