/*
 * Shows the saved versions of one vault item, opens a version with the fields that differ from the
 * present item marked, and can restore it. The section fetches the entries, sorts them and
 * rebuilds its rows; tapping a row opens a dialog that reads that version and the present item,
 * then draws one field per stored value. Both widgets redraw by throwing away their content and
 * building it again from their members, so a change of state is followed by a call to present().
 * The reads and the restore run as detached coroutines, which test a QPointer after each wait
 * before they touch a widget. A successful restore closes the dialog and makes the section load
 * its list again.
 */
#include "vault_ui/vault/item/item_history_section.h"

#include "vault_ui/common/layout_mode.h"
#include "vault_ui/common/mobile_sheet.h"
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/sensitive_copy.h"
#include "vault_ui/utils/tap_row.h"
#include "vault_ui/utils/toasts.h"
#include "vault_ui/vault/detail/detail_parts.h"
#include "vault_ui/vault/detail/detail_rules.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/secure_field.h"
#include "design_system/components/zavix_badge.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_skeleton.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/themed_widget.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/completer.h"
#include "platform/async/failure_of.h"
#include "platform/rx/rx.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace pelmora::ui {

namespace {

QString versionTitle(const QWidget* ctx, qint64 version)
{
    // The number is written without digit grouping, so version 1200 reads "Version 1200" in either
    // language.
    return pick(ctx, u"Version ", u"版本 ") + QString::number(version);
}

// A history row: glyph, the title over its time, chevron at the right.
struct HistoryRowMetrics {
    int height = 44;
    int heightWithTime = 54;
    qreal iconX = 14;
    qreal icon = 16;
    qreal textX = 42;
    qreal textRight = 40; // room kept for the chevron
    // Measured from the row's right edge to the chevron's left edge. With a 16 wide icon the
    // chevron ends 14 from the edge, matching iconX on the left, and textRight leaves a gap of 10
    // between the text and the chevron.
    qreal chevronRight = 30;
    // With a time the two lines sit either side of the middle.
    qreal titleRise = 19;
    qreal titleHeight = 20;
    qreal timeDrop = 1;
    qreal timeHeight = 18;
    qreal titleSize = ZavixTextSize::body;
    int titleWeight = 500;
    qreal timeSize = ZavixTextSize::small;
};
// One shared set of numbers, read by both the constructor for the height and paintEvent for the
// positions; the two must agree or the lines fall outside the row.
constexpr HistoryRowMetrics kHistoryRow{};

// One saved version in the list: history glyph, "Version N" over its time, chevron.
class HistoryRow : public TapRow {
public:
    HistoryRow(QString title, QString time, std::function<void()> onTap, QWidget* parent)
        : TapRow(std::move(onTap), parent), title_(std::move(title)), time_(std::move(time))
    {
        // The title is painted and not held in a child label, so the accessible name is what gives
        // assistive tools the row's text.
        setAccessibleName(title_);
        setFixedHeight(time_.isEmpty() ? kHistoryRow.height : kHistoryRow.heightWithTime);
        refreshInteractive();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ZavixColorScheme& s = scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pressed row is usually hovered too, so pressed is tested first; the other way round
        // the selection colour would hardly show.
        if (isPressed())
            p.fillRect(rect(), s.selection);
        else if (isHovered() || hasFocusRing())
            p.fillRect(rect(), s.hover);
        const qreal cy = height() / 2.0;
        const QColor secondary = s.role(ZavixColorRole::textSecondary);
        const HistoryRowMetrics& m = kHistoryRow;
        const qreal iconTop = cy - m.icon / 2;
        paintIcon(p, QRectF(m.iconX, iconTop, m.icon, m.icon), ZavixIcons::history, m.icon, secondary);
        const qreal x = m.textX;
        // Text ends here, before the chevron. In a row 300 wide the text box runs from 42 to 260
        // and the chevron from 270 to 286.
        const qreal right = width() - m.textRight;
        const QFont titleFont = zavixFont(m.titleSize, m.titleWeight);
        if (time_.isEmpty()) {
            drawElidedText(p, QRectF(x, 0, right - x, height()), title_, titleFont, s.text);
        } else {
            // In the 54 high row cy is 27, so the title box spans 8 to 28 and the time box 28 to
            // 46: they meet without overlapping, with 8 left above and below. A change to one of
            // these metrics has to be balanced in the others.
            drawElidedText(p, QRectF(x, cy - m.titleRise, right - x, m.titleHeight), title_, titleFont, s.text);
            drawElidedText(p, QRectF(x, cy + m.timeDrop, right - x, m.timeHeight), time_, zavixFont(m.timeSize),
                           secondary);
        }
        paintIcon(p, QRectF(width() - m.chevronRight, iconTop, m.icon, m.icon), ZavixIcons::chevronRight, m.icon,
                  s.role(ZavixColorRole::textTertiary));
    }

private:
    QString title_;
    QString time_;
};

// A thin line under a row of the card.
class RowDivider : public ThemedWidget {
public:
    explicit RowDivider(QWidget* parent) : ThemedWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), scheme().role(ZavixColorRole::rowDivider)); }
};

} // namespace

// Builds the rows of the version dialog from the old version's values. A field that was empty in
// that version gets no row, even when the present item has a value for it. Without a present item
// no row is marked as changed.
QList<VersionFieldRow> versionFieldRows(const AppLocalizations& l10n, const VaultItem& version,
                                        const std::optional<VaultItem>& current)
{
    QList<VersionFieldRow> rows;
    auto add = [&](const char16_t* en, const char16_t* zh, const QString& value, const std::optional<QString>& now,
                   bool monospace, bool secret, bool multiline) {
        if (value.isEmpty())
            return;
        VersionFieldRow row{pick(l10n, en, zh), value, monospace, secret, multiline, false};
        // A field missing from the present item counts as empty. An old username "ann" is marked
        // when the item now has "bob" or no username, and is not marked when it still has "ann".
        row.changed = current.has_value() && value != now.value_or(QString());
        rows.append(row);
    };
    // Applies the getter to the present item, or gives nullopt when there is none, so the calls
    // below need no check of their own.
    const auto opt = [&](auto getter) -> std::optional<QString> {
        return current ? getter(*current) : std::nullopt;
    };
    // The three flags at the end are monospace, secret and multiline, in that order. Password is
    // the one field passed as secret; notes are the one passed as multiline.
    add(u"Title", u"标题", version.title(), opt([](const VaultItem& i) { return std::optional<QString>(i.title()); }),
        false, false, false);
    add(u"Subtitle", u"副标题", version.subtitle().value_or(QString()), opt([](const VaultItem& i) { return i.subtitle(); }),
        false, false, false);
    add(u"Username", u"用户名", version.username().value_or(QString()), opt([](const VaultItem& i) { return i.username(); }),
        true, false, false);
    add(u"Password", u"密码", version.password().value_or(QString()), opt([](const VaultItem& i) { return i.password(); }),
        true, true, false);
    // first() must not be called on an empty list, hence the check here and again in the getter.
    // The first address alone is shown and compared.
    if (!version.urls().isEmpty())
        add(u"Website", u"网址", version.urls().first(),
            opt([](const VaultItem& i) {
                return i.urls().isEmpty() ? std::optional<QString>() : std::optional<QString>(i.urls().first());
            }),
            false, false, false);
    add(u"Notes", u"备注", version.notes().value_or(QString()), opt([](const VaultItem& i) { return i.notes(); }), false,
        false, true);
    return rows;
}

// Takes the list by value so that it can be sorted in place and handed back. Versions 3, 5, 4 come
// back as 5, 4, 3; entries with equal numbers keep the order they arrived in.
std::vector<ItemHistoryEntry> newestFirst(std::vector<ItemHistoryEntry> entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ItemHistoryEntry& a, const ItemHistoryEntry& b) { return a.version > b.version; });
    return entries;
}

// ---- ItemHistorySection

ItemHistorySection::ItemHistorySection(rx::Container& container, VaultItem item, QWidget* parent)
    : QWidget(parent), container_(container), item_(std::move(item))
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kNoMargins);
    column_->setSpacing(kSpace0);
    // With no entries yet this hides the section, so nothing is shown until the first load brings
    // a version.
    present();
    reload();
}

ItemHistorySection::~ItemHistorySection() = default;

// Reloads the list only when the version number differs. The comparison has to come before the
// move, which replaces the old number, and the move before reload(), which asks for the history of
// item_.
void ItemHistorySection::setItem(VaultItem item)
{
    const bool moved = item.version() != item_.version();
    item_ = std::move(item);
    if (moved)
        reload();
}

void ItemHistorySection::reload()
{
    runDetached(load(), container_.read(loggerProvider), QStringLiteral("History: "));
}

// If the listing throws, the exception leaves through the co_await before any member is replaced,
// so the rows already on show stay.
QCoro::Task<void> ItemHistorySection::load()
{
    // Each load takes a new number, and a load that finds a later one after its wait drops its
    // answer. If loads 1 and 2 overlap and 1 answers last, 1 no longer equals generation_ and
    // cannot overwrite the newer list.
    const int generation = ++generation_;
    const QPointer<ItemHistorySection> alive(this);
    QCoro::Task<std::vector<ItemHistoryEntry>> listing =
        container_.notifier(vaultServiceProvider).listHistory(item_.id());
    std::vector<ItemHistoryEntry> entries = co_await listing;
    // The pointer is tested first because generation_ is itself a member of the section.
    if (!alive || generation != generation_)
        co_return;
    entries_ = newestFirst(std::move(entries));
    loaded_ = true;
    present();
}

void ItemHistorySection::present()
{
    if (content_) {
        // deleteLater() leaves the old box alive until control is back in the event loop, so it is
        // hidden at once to keep it from taking room beside the new one. Deferring the deletion
        // also matters when the call comes from a handler of a widget inside the box.
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    // These pointers belong to the box being deleted and must not outlast it.
    rows_.clear();
    if (entries_.empty()) {
        setVisible(false);
        // Also sent when the section hides itself, since a dialog around it has to be fitted again
        // in that case too.
        emit changed();
        return;
    }
    auto* box = new QWidget(this);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(kNoMargins);
    col->setSpacing(kSpace0);
    col->addWidget(makeDetailCaption(pick(this, u"History", u"历史版本"), box));
    col->addSpacing(kSpace8);
    auto* card = new DetailCard(kRadiusLg, false, box);
    auto* cardCol = new QVBoxLayout(card);
    cardCol->setContentsMargins(kBorderInsets);
    cardCol->setSpacing(kSpace0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // A copy, because the tap handler below keeps it after entries_ may have been replaced by
        // another load.
        const ItemHistoryEntry entry = entries_[i];
        // An invalid date becomes an empty text, which makes the row the lower, single-line kind.
        const QString time = entry.savedAt.isValid() ? detailDateText(entry.savedAt) : QString();
        auto* row = new HistoryRow(versionTitle(this, entry.version), time,
                                   [this, entry] { showVersionDialog(entry); }, card);
        cardCol->addWidget(row);
        rows_.append(row);
        // Dividers go between rows only: three entries get two.
        if (i + 1 < entries_.size())
            cardCol->addWidget(new RowDivider(card));
    }
    col->addWidget(card);
    content_ = box;
    column_->addWidget(box);
    setVisible(true);
    emit changed();
}

// The order matters: the dialog needs card_ before setButtons() can add to it, and the buttons
// exist before load() starts, so that a quick answer already finds them. The last constructor
// argument is the section to reload after a restore, not a Qt parent.
VersionDialog* ItemHistorySection::showVersionDialog(const ItemHistoryEntry& entry)
{
    auto* body = new VersionDialog(container_, item_.id(), entry, this);
    body->card_ = SettingsDialog::open(this, versionTitle(this, entry.version), body, 420, true);
    body->setButtons();
    runDetached(body->load(), container_.read(loggerProvider), QStringLiteral("History: version: "));
    return body;
}

// ---- VersionDialog

VersionDialog::VersionDialog(rx::Container& container, QString itemId, ItemHistoryEntry entry,
                             QPointer<ItemHistorySection> section)
    : container_(container), itemId_(std::move(itemId)), entry_(std::move(entry)), section_(std::move(section))
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(kNoMargins);
    col->setSpacing(kSpace0);
    if (entry_.savedAt.isValid()) {
        col->addWidget(new ZavixLabel(detailDateText(entry_.savedAt), ZavixTextStyle{ZavixTextSize::caption, 400},
                                      ZavixColorRole::textSecondary, this));
        col->addSpacing(kSpace12);
    }
    // A layout of its own for the replaceable content, so present() can swap it while the date
    // above and the stretch below keep their places.
    slot_ = new QVBoxLayout();
    slot_->setContentsMargins(kNoMargins);
    col->addLayout(slot_);
    // Any height the scroll area adds goes below the content.
    col->addStretch(1);
    // card_ is assigned after construction, so this first call builds the content without buttons
    // or fitting.
    present();
}

void VersionDialog::setButtons()
{
    if (!card_)
        return;
    restore_ = card_->addButton(pick(this, u"Restore this version", u"恢复此版本"), true, [this] { restore(); });
    close_ = card_->addButton(pick(this, u"Close", u"关闭"), false, [this] { close(); });
    close_->setVariant(ZavixButtonVariant::secondary);
    // Runs present() again so that the new buttons take their label and handlers from restoring_
    // and the card is fitted with them in place.
    present();
}

QCoro::Task<void> VersionDialog::load()
{
    const QPointer<VersionDialog> self(this);
    VaultService& vault = container_.notifier(vaultServiceProvider);
    // Both reads start at once.
    QCoro::Task<std::optional<VaultItem>> version = vault.getHistoryDetail(itemId_, entry_.version);
    QCoro::Task<std::optional<VaultItem>> current = vault.fetchDetail(itemId_);
    std::optional<VaultItem> v;
    std::optional<VaultItem> c;
    bool failed = false;
    // Each read has its own try block, so a failure of the first still lets the second be awaited
    // to its end.
    try {
        v = co_await version;
    } catch (...) {
        failed = true;
    }
    try {
        c = co_await current;
    } catch (...) {
        failed = true;
    }
    // Results stay in locals up to here because the dialog may have been closed during either
    // wait.
    if (!self)
        co_return;
    version_ = std::move(v);
    current_ = std::move(c);
    // An exception from either read, or a version that came back empty, shows the error text. A
    // present item that came back empty without an exception does not: the fields are shown, with
    // no badges.
    state_ = failed || !version_ ? State::failed : State::shown;
    present();
}

void VersionDialog::present()
{
    if (content_) {
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    // The fields are children of the old box, so the list is emptied along with it.
    fields_.clear();
    auto* box = new QWidget(this);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(kNoMargins);
    col->setSpacing(kSpace0);
    switch (state_) {
    case State::loading:
        col->addWidget(new ZavixSkeletonLines(4, 12, box));
        break;
    case State::failed:
        col->addWidget(new ZavixLabel(pick(this, u"Could not load this version", u"无法加载该版本"), ZavixTextStyle{ZavixTextSize::body, 400},
                                      ZavixColorRole::danger, box));
        break;
    case State::shown: {
        auto* card = new DetailCard(kRadiusLg, false, box);
        auto* cardCol = new QVBoxLayout(card);
        cardCol->setContentsMargins(kSpace14, kSpace6, kSpace14, kSpace6);
        cardCol->setSpacing(kSpace0);
        // version_ can be dereferenced here because load() sets State::shown only when it holds a
        // value.
        const QList<VersionFieldRow> rows = versionFieldRows(AppLocalizations::of(this), *version_, current_);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const VersionFieldRow& r = rows[i];
            if (i > 0)
                cardCol->addWidget(new DetailHairline(card));
            SecureFieldOptions o;
            o.label = r.label;
            o.value = r.value;
            o.secret = r.secret;
            o.monospace = r.monospace;
            o.multiline = r.multiline;
            o.copyable = true;
            if (r.changed) {
                o.trailing = new ZavixBadge(pick(this, u"CHANGED", u"已更改"), ZavixBadgeTone::primary, std::nullopt, true);
            }
            rx::Container* container = &container_;
            const QString id = itemId_;
            // Copied out of the row, as rows is local to this case and gone by the time the user
            // presses copy.
            const QString label = r.label;
            const QPointer<VersionDialog> self(this);
            // The use is recorded for the item this history belongs to.
            o.onCopy = [self, container, id, label](const QString& value) {
                if (!self)
                    return;
                runDetached(copySensitiveWithToast(self, *container, label, value, id),
                            container->read(loggerProvider), QStringLiteral("History: copy: "));
            };
            auto* field = new SecureField(std::move(o), card);
            cardCol->addWidget(field);
            fields_.append(field);
        }
        col->addWidget(card);
        break;
    }
    }
    content_ = box;
    slot_->addWidget(box);
    // setButtons() sets restore_ and close_ together, so one test covers both.
    if (restore_) {
        restore_->setLabel(restoring_ ? pick(this, u"Restoring…", u"恢复中…") : pick(this, u"Restore this version", u"恢复此版本"));
        restore_->setLoading(restoring_);
        // While a restore runs both buttons have an empty handler, so the dialog's own buttons
        // neither start a second restore nor close it midway. A failed restore comes back through
        // here and puts the handlers back.
        restore_->setOnPressed(restoring_ ? std::function<void()>() : std::function<void()>([this] { restore(); }));
        close_->setOnPressed(restoring_ ? std::function<void()>() : std::function<void()>([this] { close(); }));
    }
    if (card_) {
        // Fitted once the new content is laid out.
        layout()->activate();
        card_->refit();
        // A second fit once control is back in the event loop, where deferred layout work and the
        // removal of the old box take place. The card may be gone by then, so it is held through a
        // QPointer.
        QTimer::singleShot(0, card_, [card = QPointer<SettingsDialog>(card_)] {
            if (card)
                card->refit();
        });
    }
    emit changed();
}

void VersionDialog::close()
{
    if (card_)
        card_->close();
}

void VersionDialog::restore()
{
    // Keeps a second call from starting another restore, whichever way it arrives.
    if (restoring_)
        return;
    restoring_ = true;
    // Shows the busy label and empties the handlers before the request starts.
    present();
    // The lambda captures nothing and gets all it needs as arguments, because these are copied
    // into the coroutine and live across the wait, while captures would die with the closure. The
    // container is passed as a plain pointer and has to outlive the restore.
    runDetached(
        [](QPointer<VersionDialog> self, rx::Container* container, QString id, qint64 version,
           QPointer<ItemHistorySection> section) -> QCoro::Task<void> {
            // Turns an exception into a value: null means the restore succeeded.
            const std::exception_ptr failure = co_await async::failureOf(
                [&] { return container->notifier(vaultServiceProvider).restoreVersion(id, version); });
            if (!self)
                co_return;
            if (failure) {
                const QString word = pick(self, u"Restore", u"恢复");
                // friendlyError's own wording without a context widget, as elsewhere for this toast.
                showFailureToast(self, friendlyError(failure, word));
                self->restoring_ = false;
                self->present();
                co_return;
            }
            // restoring_ stays set on success, so the closing dialog cannot start another restore.
            // The version number and the section pointer are the coroutine's own, so the lines
            // below don't depend on the dialog.
            self->close();
            if (!section)
                co_return;
            // The toast is shown on the section because the dialog is closing. The section can be
            // gone on its own account, hence the separate test above.
            section->reload();
            showSuccessToast(section, pick(section, u"Restored to version ", u"已恢复到版本 ") + QString::number(version));
        }(this, &container_, itemId_, entry_.version, section_),
        container_.read(loggerProvider), QStringLiteral("History: restore: "));
}

// Finishes when the sheet or dialog has closed, so a caller can await that. The context and the
// container reference are used here only before the wait, but the section keeps the container,
// which must outlive it.
QCoro::Task<void> showItemHistoryDialog(QWidget* context, rx::Container& container, VaultItem item)
{
    // Made under the context so its texts take the window's language; the
    // layout below moves it into the sheet or dialog.
    auto* section = new ItemHistorySection(container, std::move(item), context);
    if (layoutModeOf(context) == LayoutMode::mobile) {
        // The phone layout holds the section in a bottom sheet.
        // Inset like the sheet's title, so the rows' card does not touch its edges.
        auto* inset = new QWidget;
        auto* rows = new QVBoxLayout(inset);
        rows->setContentsMargins(kSpace16, kSpace0, kSpace16, kSpace16);
        rows->addWidget(section);
        // The callback holds a copy of the completer, which has to share its state with the one
        // awaited below.
        async::Completer<void> gone;
        openBottomSheet(context, new MobileSheet(pick(context, u"View history", u"查看历史版本"), inset, 0.85),
                        [gone] { gone.complete(); });
        co_await gone;
        co_return;
    }
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(kNoMargins);
    col->addWidget(section);
    col->addStretch(1);
    const QString title = pick(context, u"View history", u"查看历史版本");
    SettingsDialog* card = SettingsDialog::open(context, title, body, 480 - 2 * 24, true);
    const QPointer<SettingsDialog> guard(card);
    // The section starts out hidden and grows when its entries arrive, so the card is fitted again
    // after each rebuild.
    QObject::connect(section, &ItemHistorySection::changed, card, [guard] {
        if (guard)
            guard->refit();
    });
    card->addButton(pick(context, u"Close", u"关闭"), false, [guard] {
        if (guard)
            guard->close();
    });
    async::Completer<void> closed;
    QObject::connect(card, &SettingsDialog::closed, card, [closed] { closed.complete(); });
    // Covers a dialog destroyed without emitting closed, for instance along with its parent
    // window; without it the wait below would never end. An ordinary close can lead to both
    // signals, so complete() may be called twice.
    QObject::connect(card, &QObject::destroyed, [closed] { closed.complete(); });
    co_await closed;
}

} // namespace pelmora::ui
