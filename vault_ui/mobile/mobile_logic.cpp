/*
 * Turns vault items into the values and strings the phone screens show, touching no widget. The
 * dashboard walks the service's list once, in list order, while search filters a newest-first
 * order. That order, held in MobileSearchOrder, is the only state carried between calls, so a
 * caller that searches on every keystroke should pass the same object each time.
 */
#include "vault_ui/mobile/mobile_logic.h"

#include "vault_ui/l10n/app_localizations.h"

#include "app_core/services/vault/vault_filter.h"
#include "app_core/services/vault/vault_service.h"

#include <algorithm>
#include <limits>

namespace pelmora::ui {

namespace {

constexpr int kMobileRecentCount = 5;
constexpr int kMobileMaxBullets = 24;

QString splitCodeAt(const QString& code, qsizetype at)
{
    return code.left(at) + QLatin1Char(' ') + code.mid(at);
}

} // namespace

QString mobileGreeting(bool zh, int hour)
{
    if (hour < 12)
        return pick(zh, QStringLiteral("Good morning"), QStringLiteral("早上好"));
    if (hour < 18)
        return pick(zh, QStringLiteral("Good afternoon"), QStringLiteral("下午好"));
    return pick(zh, QStringLiteral("Good evening"), QStringLiteral("晚上好"));
}

QString mobileRowSubtitle(const VaultItem& item)
{
    // Taking these addresses needs accessors that return references. A field that is set but empty
    // is passed over just like an absent one.
    for (const std::optional<QString>* field : {&item.subtitle(), &item.username(), &item.host()}) {
        if (*field && !(*field)->isEmpty())
            return **field;
    }
    return QString();
}

MobileDashboard mobileDashboard(const VaultService& service)
{
    MobileDashboard d;
    for (const VaultItem& item : service.items().items()) {
        // Asked ahead of the trash check because codesCount includes trashed items; the answer is
        // used again below for codesItem, which does not.
        const bool codes = service.hasOneTimeCode(item);
        if (codes)
            ++d.codesCount;
        if (item.isTrashed())
            continue;
        if (item.favorite())
            d.favourites.push_back(item);
        if (int(d.recent.size()) < kMobileRecentCount)
            d.recent.push_back(item);
        if (codes && !d.codesItem)
            d.codesItem = item;
    }
    return d;
}

const std::array<MobileSearchChip, 5>& mobileSearchChips()
{
    static const std::array<MobileSearchChip, 5> chips{{
        {std::nullopt, ZavixIcons::all, u"All", u"全部"},
        {ItemKind::login, ZavixIcons::login, u"Logins", u"登录"},
        {ItemKind::creditCard, ZavixIcons::card, u"Cards", u"银行卡"},
        {ItemKind::secureNote, ZavixIcons::note, u"Notes", u"备注"},
        {ItemKind::server, ZavixIcons::server, u"Servers", u"服务器"},
    }};
    return chips;
}

const std::vector<const VaultItem*>& MobileSearchOrder::of(const VaultItemList& list)
{
    if (list_ && list_->isSameList(list))
        return newestFirst_;
    // Stored before any pointer is taken, and the loop walks list_ instead of the argument, so the
    // pointers name records that list_ keeps alive.
    list_ = list;
    // By the instant taken once per item: comparing QDateTimes in local time
    // converts both on every comparison, and even one conversion per item
    // costs a keystroke at 10 000 items more than a frame.
    std::vector<std::pair<qint64, const VaultItem*>> keyed;
    keyed.reserve(size_t(list.size()));
    for (const VaultItem& item : list_->items()) {
        const QDateTime& at = item.updatedAt();
        // An item without a valid update time gets the smallest key and so sorts after the dated
        // ones.
        keyed.emplace_back(at.isValid() ? at.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(), &item);
    }
    // Stable, so items updated at the same instant keep the list's own order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    newestFirst_.clear();
    newestFirst_.reserve(keyed.size());
    for (const auto& [at, item] : keyed)
        newestFirst_.push_back(item);
    return newestFirst_;
}

std::vector<VaultItem> mobileSearchResults(const VaultService& service, std::optional<ItemKind> kind, bool codesOnly,
                                           const QString& query)
{
    // A throwaway order: this overload sorts the whole list on each call. The results are copies,
    // so they outlive it.
    MobileSearchOrder order;
    return mobileSearchResults(service, kind, codesOnly, query, order);
}

std::vector<VaultItem> mobileSearchResults(const VaultService& service, std::optional<ItemKind> kind, bool codesOnly,
                                           const QString& query, MobileSearchOrder& order)
{
    VaultFilter filter;
    filter.kind = kind;
    filter.query = query;
    // The one-time-code test is the service's own mark: list rows from the
    // vault core carry no secret.
    const VaultFilterMatcher matcher(filter);
    std::vector<VaultItem> out;
    for (const VaultItem* item : order.of(service.items())) {
        if (!matcher.matches(*item))
            continue;
        if (codesOnly && !service.hasOneTimeCode(*item))
            continue;
        out.push_back(*item);
    }
    return out;
}

QString homeCodeText(const std::optional<QString>& code)
{
    if (!code || code->isEmpty())
        return QStringLiteral("••• •••");
    if (code->size() < 5)
        return *code;
    // The extra character of an odd length goes first: 7 gives (7 + 1) / 2 = 4, "1234 567"; 6
    // gives 3, "123 456".
    return splitCodeAt(*code, (code->size() + 1) / 2);
}

QString detailCodeText(const std::optional<QString>& code)
{
    if (!code || code->isEmpty())
        return QStringLiteral("—");
    // The extra character goes last here: 7 / 2 = 3, "123 4567".
    return splitCodeAt(*code, code->size() / 2);
}

QString maskedPassword(const QString& password)
{
    // An empty password still shows one bullet, and a 40-character one shows 24, so the row does
    // not give away lengths above the cap.
    return QString(std::clamp(int(password.size()), 1, kMobileMaxBullets), QChar(0x2022));
}

QString websiteRowText(const QString& url)
{
    for (const QLatin1StringView scheme : {QLatin1StringView("http://"), QLatin1StringView("https://")}) {
        if (url.startsWith(scheme))
            return url.mid(scheme.size());
    }
    return url;
}

QString mobileUrlToOpen(const QString& url)
{
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return QString();
    return trimmed.contains(QLatin1String("://")) ? trimmed : QStringLiteral("https://") + trimmed;
}

bool showsHealthHint(const VaultItem& item)
{
    // The password is tested for presence before it is dereferenced, and value_or makes a missing
    // one-time-code secret count the same as an empty one.
    return item.kind() == ItemKind::login && item.password() && item.password()->size() >= 16
           && !item.totp().value_or(QString()).isEmpty() && !item.flags().pwned;
}

} // namespace pelmora::ui
