// The AutoFill service over a scripted host: what reaches the host's store,
// which details are fetched again, and the quiet stop when the host has no
// AutoFill channel (as on Linux).
#include "app_core/services/autofill/macos_autofill_service.h"

#include "platform/testing/wait.h"

#include <QVariantList>

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;

using namespace pelmora;

namespace {

// A fixed instant, so that two items built with the same offset have equal timestamps and any
// difference in updatedAt comes from the test itself.
const QDateTime kAutoFillT0 = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);

// The offset moves updatedAt alone. An item rebuilt with offset 0 counts as unchanged, even if its
// texts differ, while one with 5 counts as edited.
VaultItem autoFillLogin(const QString& id, const QString& user, const QString& password, qint64 updatedOffsetMs = 0)
{
    return VaultItem(VaultItemFields{.id = id,
                                     .kind = ItemKind::login,
                                     .title = id + u" title"_s,
                                     .username = user,
                                     .password = password,
                                     .urls = {u"https://"_s + id + u".example"_s},
                                     .createdAt = kAutoFillT0,
                                     .updatedAt = kAutoFillT0.addMSecs(updatedOffsetMs)});
}

// A passkey is a custom item marked by its tag. Its key data sits in the extra fields, and the
// subtitle carries the user name.
VaultItem autoFillPasskey(const QString& id, ExtraFields extra)
{
    return VaultItem(VaultItemFields{.id = id,
                                     .kind = ItemKind::customItem,
                                     .title = id,
                                     .subtitle = u"alice"_s,
                                     .tags = {u"passkey"_s},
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
    // Logs the method and keeps the items list of its latest call: a repeated method overwrites
    // its entry in arguments but adds another one to calls. A call without items stores an empty
    // list. The answers are read from the fixture when the call arrives, so a test may set them
    // after construction.
    void serve()
    {
        hub.setHostHandler(QString::fromLatin1(kAutoFillChannel), [this](channels::MethodCall call) -> QCoro::Task<QVariant> {
            calls << call.method;
            arguments[call.method] = call.arguments.toMap().value(u"items"_s).toList();
            if (call.method == QLatin1String("registerCredentials"))
                co_return QVariantMap{{u"saved"_s, savedAnswer}};
            if (call.method == QLatin1String("getState"))
                co_return stateAnswer;
            co_return QVariant();
        });
    }
    // Stands in for reading a full item from the vault. The id is noted before the lookup, so
    // fetched shows each request, including those for unknown ids. Taking the id by value keeps it
    // alive in the coroutine's frame.
    QCoro::Task<std::optional<VaultItem>> fetch(QString id)
    {
        fetched << id;
        const auto it = details.find(id);
        co_return it == details.end() ? std::nullopt : std::optional<VaultItem>(it->second);
    }
    // Builds the list given to the service and stores the same items as fetchable details.
    // Building a second list replaces the details of ids seen before and keeps the others.
    VaultItemList list(std::vector<VaultItem> items)
    {
        for (const VaultItem& item : items)
            details.insert_or_assign(item.id(), item);
        return VaultItemList(std::move(items));
    }
    // Collects one field from the items last sent with a method, in the order sent. A method that
    // was not called gives an empty list.
    QStringList ids(const QString& method, const char* key = "id") const
    {
        QStringList out;
        for (const QVariant& e : arguments.value(method))
            out << e.toMap().value(QString::fromLatin1(key)).toString();
        return out;
    }

    channels::ChannelHub hub;
    channels::Endpoint endpoint{hub, u"main"_s};
    std::map<QString, VaultItem> details;
    QStringList fetched;
    QStringList calls;
    QHash<QString, QVariantList> arguments;
    QStringList lines;
    int savedAnswer = 0;
    QVariant stateAnswer;
    // Shared rather than owned by the service, so a test can look at the flag and hand the same
    // one to a second service.
    std::shared_ptr<AutoFillStop> stop = std::make_shared<AutoFillStop>();
    // Declared after endpoint, stop and the containers its callbacks write to, since members are
    // initialised in this order. The service's callbacks capture this, so the fixture must stay
    // where it was built.
    MacosAutoFillService service{endpoint, [this](QString id) { return fetch(std::move(id)); }, stop,
                                 log::Logger(u"[Pelmora] "_s, [this](const QString& l) { lines << l; })};
};

} // namespace

TEST(MacosAutoFillServiceTest, SendsLiveLoginsAndFetchesOnlyChangedOnes)
{
    AutoFillFixture f;
    f.savedAnswer = 2;
    VaultItem archived = autoFillLogin(u"old"_s, u"u"_s, u"p"_s);
    // The lambda copies the fields, sets archivedAt and feeds a new item. It runs before the
    // assignment, so it still reads the old archived.
    archived = VaultItem([&] {
        VaultItemFields fields = archived.fields();
        fields.archivedAt = kAutoFillT0;
        return fields;
    }());
    // Covers the ways a login is treated: padded texts to trim, a plain one, one whose password is
    // blank, and an archived one.
    const VaultItemList first = f.list({autoFillLogin(u"mail"_s, u" me "_s, u"  pw1 "_s),
                                        autoFillLogin(u"bank"_s, u"me"_s, u"pw2"_s),
                                        autoFillLogin(u"blank"_s, u"me"_s, u"   "_s),
                                        archived});
    // The result is the saved count from the host's reply, set above through savedAnswer; the
    // service does not count for itself.
    EXPECT_EQ(pelmora::testing::waitFor(f.service.registerItems(first)), 2);
    // The archived login is skipped before any fetch. The blank one must be fetched, because its
    // password is judged from the full item, and it is dropped afterwards.
    EXPECT_EQ(f.fetched, (QStringList{u"mail"_s, u"bank"_s, u"blank"_s}));
    // The host's state first, once: it tells whether the channel exists.
    EXPECT_EQ(f.calls, (QStringList{u"getState"_s, u"syncVaultSnapshot"_s,
                                    u"registerCredentials"_s, u"syncPasskeyIndex"_s}));
    QStringList sent = f.ids(u"registerCredentials"_s);
    // Sorted because the order in which logins are sent is not part of what is checked.
    sent.sort();
    EXPECT_EQ(sent, (QStringList{u"bank"_s, u"mail"_s}));
    // Trimmed values; the password only in the snapshot.
    for (const QVariant& e : f.arguments.value(u"syncVaultSnapshot"_s)) {
        const QVariantMap m = e.toMap();
        if (m.value(u"id"_s) == u"mail"_s) {
            EXPECT_EQ(m.value(u"password"_s), u"pw1"_s);
            EXPECT_EQ(m.value(u"username"_s), u"me"_s);
            EXPECT_EQ(m.value(u"url"_s), u"https://mail.example"_s);
        }
    }
    for (const QVariant& e : f.arguments.value(u"registerCredentials"_s))
        EXPECT_FALSE(e.toMap().contains(u"password"_s));
    // Three details were fetched, but the line says fetched=2: the login with the blank password
    // is not counted.
    EXPECT_EQ(f.lines.value(0), u"[Pelmora] autofill diff: fetched=2 reused=0 total=2"_s);

    // Unchanged logins are not fetched again; a changed one is; a trashed one leaves.
    f.fetched.clear();
    f.lines.clear();
    // Starts from the stored detail of bank, so deletedAt is the sole difference from the first
    // round.
    VaultItem trashed = VaultItem([&] {
        VaultItemFields fields = f.details.at(u"bank"_s).fields();
        fields.deletedAt = kAutoFillT0;
        return fields;
    }());
    // Against the first round, mail keeps its timestamp and is reused, bank is trashed and leaves,
    // and blank is 5 ms newer and now has a password. That makes fetched=1, reused=1 and total=2.
    const VaultItemList second = f.list({autoFillLogin(u"mail"_s, u"me"_s, u"pw1"_s),
                                         trashed,
                                         autoFillLogin(u"blank"_s, u"me"_s, u"now-set"_s, 5)});
    f.calls.clear();
    pelmora::testing::waitFor(f.service.registerItems(second));
    EXPECT_EQ(f.fetched, QStringList{u"blank"_s});
    // The channel was found in the first round, so the state question is not repeated.
    EXPECT_FALSE(f.calls.contains(u"getState"_s));
    sent = f.ids(u"registerCredentials"_s);
    sent.sort();
    EXPECT_EQ(sent, (QStringList{u"blank"_s, u"mail"_s}));
    EXPECT_EQ(f.lines.value(0), u"[Pelmora] autofill diff: fetched=1 reused=1 total=2"_s);
}

TEST(MacosAutoFillServiceTest, PasskeysWithoutLoginsClearTheStoreAndStillSendTheIndex)
{
    AutoFillFixture f;
    const ExtraFields full{{u"passkey_rp_id"_s, u"example.com"_s},
                           {u"passkey_credential_id"_s, u"cred"_s},
                           {u"passkey_private_key"_s, u"key"_s},
                           {u"passkey_algorithm"_s, u"-7"_s}};
    // Lacks one field of a passkey that is otherwise complete, so its absence from the sent list
    // is due to the algorithm alone.
    ExtraFields noAlgorithm = full;
    noAlgorithm.remove(u"passkey_algorithm"_s);
    const VaultItemList items = f.list({autoFillPasskey(u"pk"_s, full),
                                        autoFillPasskey(u"pk-broken"_s, noAlgorithm)});
    // With no login to register, clearCredentials takes the place of the snapshot and registration
    // calls, so old logins do not linger in the host's store. The passkey calls follow as usual.
    EXPECT_EQ(pelmora::testing::waitFor(f.service.registerItems(items)), 0);
    EXPECT_EQ(f.calls, (QStringList{u"getState"_s, u"clearCredentials"_s,
                                    u"syncPasskeyIndex"_s, u"registerPasskeys"_s}));
    const QVariantList sent = f.arguments.value(u"registerPasskeys"_s);
    // ASSERT, because first() on an empty list is undefined behaviour. The single entry also shows
    // that the incomplete passkey was left out.
    ASSERT_EQ(sent.size(), 1);
    const QVariantMap entry = sent.first().toMap();
    EXPECT_EQ(entry.value(u"rp_id"_s), u"example.com"_s);
    EXPECT_EQ(entry.value(u"user_name"_s), u"alice"_s);
    // The extra fields hold no user handle; it is sent as an empty string.
    EXPECT_EQ(entry.value(u"user_handle"_s), QString());
}

TEST(MacosAutoFillServiceTest, StateReadsTheHostAnswer)
{
    struct Case {
        const char* name;
        QVariant answer;
        AutoFillState expected;
    };
    // The last flag tells whether the host has the channel. It is true for each answer here, even
    // one that is not a map, whose other flags fall back to false.
    const Case cases[] = {
        {"enabled", QVariantMap{{u"isEnabled"_s, true}, {u"supportsIncrementalUpdates"_s, true}},
         {true, true, true}},
        {"not enabled", QVariantMap{{u"isEnabled"_s, false}}, {false, false, true}},
        {"not a map", QVariant(u"yes"_s), {false, false, true}},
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
    // The details are filled although no channel is served, so a fetch would succeed if it were
    // tried. That gives the empty fetched list below its meaning.
    const VaultItemList items = f.list({autoFillLogin(u"mail"_s, u"me"_s, u"pw"_s),
                                        autoFillLogin(u"bank"_s, u"me"_s, u"pw2"_s)});
    EXPECT_EQ(pelmora::testing::waitFor(f.service.registerItems(items)), 0);
    EXPECT_TRUE(f.stop->stopped);
    // The host was asked first: no login was read in full for a channel that is not there.
    EXPECT_TRUE(f.fetched.isEmpty()) << f.fetched.join(u',').toStdString();
    EXPECT_EQ(f.service.cachedCount(), 0);
    // Exactly one line, and ASSERT so that last() is not called on an empty list.
    ASSERT_EQ(f.lines.size(), 1) << f.lines.join(u'\n').toStdString();
    EXPECT_TRUE(f.lines.last().contains(u"this system offers no AutoFill provider"_s)) << f.lines.last().toStdString();

    // Cleared so that the checks below cover the second round alone: once stopped, calls return
    // neutral results without logging or fetching.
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
    // The channel appears after all, yet the shared flag outweighs it: the second service answers
    // from the flag, and the empty calls list shows that the host was not asked.
    f.serve();
    EXPECT_EQ(pelmora::testing::waitFor(other.state()), (AutoFillState{false, false, false}));
    EXPECT_TRUE(f.calls.isEmpty());
}

TEST(MacosAutoFillServiceTest, HostErrorsAreLoggedAndAnsweredNeutrally)
{
    AutoFillFixture f(false);
    // A handler that throws is a different case from no handler at all: the channel exists, so the
    // service must keep working.
    f.hub.setHostHandler(QString::fromLatin1(kAutoFillChannel), [](channels::MethodCall) -> QCoro::Task<QVariant> {
        throw channels::PlatformError(u"denied"_s, u"no"_s);
        co_return QVariant();
    });
    // Compare the last flag with the case of the absent channel: it stays true here, because an
    // error from the host still proves that the channel is there.
    EXPECT_EQ(pelmora::testing::waitFor(f.service.state()), (AutoFillState{false, false, true}));
    EXPECT_FALSE(pelmora::testing::waitFor(f.service.openEnableSettings()));
    // Since the flag is not set, the second call reaches the host too and logs its own line.
    EXPECT_FALSE(f.stop->stopped);
    EXPECT_EQ(f.lines, (QStringList{u"[Pelmora] autofill getState failed: PlatformException(denied, no, null)"_s,
                                    u"[Pelmora] autofill openSettings failed: PlatformException(denied, no, null)"_s}));
}

// A host that serves the channel but fails the state question still gets the
// logins: the failure says nothing about the channel being absent.
TEST(MacosAutoFillServiceTest, AFailedStateQuestionStillRegisters)
{
    AutoFillFixture f;
    f.savedAnswer = 1;
    // Takes the place of the handler installed by the fixture. It notes the method names but does
    // not fill arguments, so ids() would find nothing in this test.
    f.hub.setHostHandler(QString::fromLatin1(kAutoFillChannel), [&f](channels::MethodCall call) -> QCoro::Task<QVariant> {
        f.calls << call.method;
        if (call.method == QLatin1String("getState"))
            throw channels::PlatformError(u"busy"_s);
        if (call.method == QLatin1String("registerCredentials"))
            co_return QVariantMap{{u"saved"_s, f.savedAnswer}};
        co_return QVariant();
    });
    const VaultItemList items = f.list({autoFillLogin(u"mail"_s, u"me"_s, u"pw"_s)});
    // The 1 comes from savedAnswer, so registration went through to the host after the failed
    // state question.
    EXPECT_EQ(pelmora::testing::waitFor(f.service.registerItems(items)), 1);
    EXPECT_FALSE(f.stop->stopped);
    EXPECT_EQ(f.fetched, QStringList{u"mail"_s});
    // The error was built with a code alone; the missing message shows as the gap between the
    // commas.
    EXPECT_EQ(f.lines.value(0), u"[Pelmora] autofill getState failed: PlatformException(busy, , null)"_s);
}
