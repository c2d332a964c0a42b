/*
 * Provides the fixed items and services from which every picture is drawn. sampleItems() builds
 * the items through item(), and sampleOverrides() loads them into an in-memory vault and installs
 * favicon, code and health services with constant answers. The health findings refer to items by
 * id and repeat their titles, so a change to an item's id, title or password has to be carried
 * over to SampleHealthScan by hand. Times are counted back from kSampleEpochMs, not from the real
 * clock.
 */
#include "pelmora/screens/sample_container.h"

#include "app_core/services/common/service_providers.h"
#include "app_core/services/favicon/favicon_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/totp/totp_service.h"
#include "app_core/services/vault/impl/memory_vault_service.h"
#include "app_core/services/vault/vault_service.h"
#include "app_core/services/watchtower/watchtower_service.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace pelmora::screens {

namespace {

// Counts back from the sample instant: at(2) is 08:00 UTC on 2026-03-14. Larger arguments give
// older times.
QDateTime at(qint64 hoursBeforeEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(kSampleEpochMs - hoursBeforeEpoch * 3'600'000, Qt::UTC);
}

// Builds one item from the common fields, then lets `fill` add what its kind needs. `fill` is a
// plain function pointer, so the lambdas passed in cannot capture.
VaultItem item(int n, ItemKind kind, const char* title, qint64 age, void (*fill)(VaultItemFields&) = nullptr)
{
    VaultItemFields f;
    // Pads the number to two digits, so 2 gives "sample-02", the form the health findings use.
    f.id = QStringLiteral("sample-%1").arg(n, 2, 10, QLatin1Char('0'));
    f.kind = kind;
    f.title = QString::fromUtf8(title);
    // Created 240 hours, ten days, before the last change, so no item is updated before it exists.
    f.createdAt = at(age + 240);
    f.updatedAt = at(age);
    f.vaultId = QStringLiteral("personal");
    // Runs after the defaults are set, so it can also replace them.
    if (fill)
        fill(f);
    return VaultItem(std::move(f));
}

// Pictures never reach the network: one site has an icon drawn here, so
// rows and headers show a site icon; every other site keeps its letter tile.
class SampleFavicons final : public FaviconService {
public:
    // Answers with what peek() gives, so a row that peeks and one that fetches show the same icon.
    QCoro::Task<FaviconBytes> fetch(QString url) override
    {
        FaviconBytes bytes = peek(url);
        co_return bytes;
    }
    FaviconBytes peek(const QString& url) const override
    {
        if (!url.contains(QLatin1String("github.com")))
            return std::nullopt;
        // Drawn on the first match and kept for the rest of the run, so later calls return the
        // same bytes.
        static const QByteArray icon = drawn();
        return icon;
    }

private:
    // A dark tile with a light ring: a stand-in mark, not any real logo.
    static QByteArray drawn()
    {
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0x24, 0x29, 0x2f));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is centred on a circle of radius 16, so the ring covers radii 12.5 to 19.5 and
        // stays 12.5 pixels clear of the tile's edges.
        p.setPen(QPen(QColor(0xf6, 0xf8, 0xfa), 7));
        p.drawEllipse(QRectF(16, 16, 32, 32));
        // Painting ends before the image is read for encoding.
        p.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
};

// One steady code, so pictures of a code compare equal.
class SampleTotp final : public TotpService {
public:
    // The argument is ignored, so every item with a code shows the same one.
    QCoro::Task<TotpResult> generate(QString) override { co_return TotpResult{QStringLiteral("492731"), 18, 30, 6}; }
};

// The health report of sampleItems() as the core's scan gives it: the two
// "123456" passwords weak and reused, the Wi-Fi's 11 characters weak, and,
// with the breach check, the bank's password breached. Every screen counts
// from it, so the pictures agree.
class SampleHealthScan final : public WatchtowerService {
public:
    QCoro::Task<WatchtowerReport> scan(bool checkBreaches) override
    {
        using K = WatchtowerFindingKind;
        using S = WatchtowerSeverity;
        WatchtowerReport r;
        // Two minutes before the sample instant, 09:58 UTC, so a screen showing the scan's age has
        // a steady value.
        r.scannedAt = QDateTime::fromMSecsSinceEpoch(kSampleEpochMs - 2 * 60'000, Qt::UTC);
        // Appends a finding and raises the count of its kind in one step, so the list and the
        // counts cannot drift apart.
        const auto add = [&r](const char* id, K kind, S severity, const char* title, const char* detail) {
            r.findings.append({QString::fromLatin1(id), kind, severity, QString::fromUtf8(title),
                               std::optional<QString>(QString::fromUtf8(detail))});
            ++r.counts[kind];
        };
        // With the breach check the report has six findings: one breached, three weak and two
        // reused. Without it the first is absent and five remain.
        if (checkBreaches)
            add("sample-02", K::pwnedPassword, S::critical, "招商银行", "Found 37615 times in known data breaches");
        add("sample-02", K::weakPassword, S::warning, "招商银行", "Weak password (strength 0 of 4)");
        add("sample-04", K::weakPassword, S::warning, "家里 Wi-Fi", "Weak password (strength 2 of 4)");
        add("sample-07", K::weakPassword, S::warning, "Router admin", "Weak password (strength 0 of 4)");
        // Reuse is reported once for each item sharing the password, so the pair gives two
        // findings, each naming one other item.
        add("sample-02", K::reusedPassword, S::warning, "招商银行", "Same password as 1 other item");
        add("sample-07", K::reusedPassword, S::warning, "Router admin", "Same password as 1 other item");
        // Counts findings, not items: sample-02 alone adds three when breaches are checked. It is
        // taken after the last add(), or it would fall short.
        r.issueCount = int(r.findings.size());
        // The core's formula: each item's worst finding, over the nine items.
        r.score = checkBreaches ? 78 : 83;
        co_return r;
    }
};

} // namespace

// Returns a new list on each call, with the same contents. Ages grow with the numbers, from 2 to
// 400 hours, so the list runs from the most recently changed item to the oldest.
std::vector<VaultItem> sampleItems()
{
    return {
        item(1, ItemKind::login, "GitHub", 2,
             [](VaultItemFields& f) {
                 f.username = QStringLiteral("mei.lin@example.com");
                 f.password = QStringLiteral("t7#Qe!pV2mz9Lw");
                 f.urls = {QStringLiteral("https://github.com/login")};
                 f.host = QStringLiteral("github.com");
                 f.totp = QStringLiteral("otpauth://totp/GitHub:mei.lin?secret=JBFHX9CSUMMI2IFV&issuer=GitHub");
                 f.favorite = true;
                 f.tags = {QStringLiteral("work")};
             }),
        item(2, ItemKind::login, "招商银行", 5,
             [](VaultItemFields& f) {
                 f.username = QStringLiteral("13800138000");
                 // The same text as in sample-07. The reused findings for both items rest on this
                 // match.
                 f.password = QStringLiteral("123456");
                 f.urls = {QStringLiteral("https://www.cmbchina.com")};
                 f.host = QStringLiteral("cmbchina.com");
             }),
        item(3, ItemKind::secureNote, "Recovery codes", 26,
             [](VaultItemFields& f) { f.notes = QStringLiteral("4f9k-2mzq\n8hd3-ww1p\nq0c7-zz5t"); }),
        item(4, ItemKind::wifi, "家里 Wi-Fi", 50,
             [](VaultItemFields& f) {
                 f.password = QStringLiteral("lanmei-2026");
                 f.extra = {{QStringLiteral("ssid"), QStringLiteral("Lanmei-5G")}};
             }),
        item(5, ItemKind::creditCard, "Visa Platinum", 80,
             [](VaultItemFields& f) {
                 f.subtitle = QStringLiteral("•••• 4242");
                 // Values particular to a kind go into `extra` as text under string keys, numbers
                 // such as the expiry month included.
                 f.extra = {{QStringLiteral("cardholder"), QStringLiteral("Mei Lin")},
                            {QStringLiteral("number"), QStringLiteral("4242424242424242")},
                            {QStringLiteral("expiryMonth"), QStringLiteral("8")},
                            {QStringLiteral("expiryYear"), QStringLiteral("2029")}};
             }),
        item(6, ItemKind::identity, "张伟", 120,
             [](VaultItemFields& f) { f.subtitle = QStringLiteral("身份证"); }),
        item(7, ItemKind::password, "Router admin", 200,
             [](VaultItemFields& f) { f.password = QStringLiteral("123456"); }),
        item(8, ItemKind::sshKey, "deploy@prod", 300,
             [](VaultItemFields& f) { f.username = QStringLiteral("deploy"); }),
        item(9, ItemKind::customItem, "会员卡备忘", 400,
             [](VaultItemFields& f) { f.notes = QStringLiteral("健身房会员，每年三月续费。"); }),
    };
}

// Describes the container before a state adds its own overrides, which renderState() appends after
// these. For a live picture `zh` is the language switched away from, not the one the picture ends
// in.
std::vector<rx::Override> sampleOverrides(bool dark, bool zh)
{
    return {
        rx::overrideWith(vaultServiceProvider,
                         [](rx::Ref& ref) -> std::unique_ptr<VaultService> {
                             // Made by a factory, not passed as a value, because the service needs
                             // the container's `ref`. The items go in through create(), one by one
                             // in list order.
                             auto service = std::make_unique<MemoryVaultService>(ref);
                             for (const VaultItem& i : sampleItems())
                                 service->create(i);
                             return service;
                         }),
        rx::overrideWithValue(themeModeProvider, dark ? ThemeMode::dark : ThemeMode::light),
        rx::overrideWithValue(localeProvider, zh ? AppLocale::zh : AppLocale::en),
        rx::overrideWithValue(hasAccountProvider, true),
        rx::overrideWithValue(hasVaultProvider, true),
        rx::overrideWithValue(hasOnboardedProvider, true),
        rx::overrideWithValue(introSeenProvider, true),
        rx::overrideWithValue(isUnlockedProvider, true),
        rx::overrideWithValue(faviconServiceProvider, std::shared_ptr<FaviconService>(std::make_shared<SampleFavicons>())),
        rx::overrideWithValue(totpServiceProvider, std::shared_ptr<TotpService>(std::make_shared<SampleTotp>())),
        rx::overrideWithValue(watchtowerServiceProvider,
                              std::shared_ptr<WatchtowerService>(std::make_shared<SampleHealthScan>())),
        // The vault the sample items live in, named as a person would name it.
        rx::overrideWithValue(vaultInfoProvider,
                              VaultInfo{QStringLiteral("personal"), 1, QStringLiteral("Personal"),
                                        int(sampleItems().size()), 0, 0}),
    };
}

} // namespace pelmora::screens
