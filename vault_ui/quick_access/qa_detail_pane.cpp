/*
 * Shows the chosen item's details in a scrolling column and keeps its one-time code fresh. setItem
 * draws the header at once and starts a delayed fetch; the reply fills full_, rebuilds the cards
 * and, if the item has a TOTP secret, starts a loop of code requests driven by a timer. Each
 * change of state ends in rebuild, which replaces the cards, and relayout, which measures and
 * places them. requestedId_ and full_ decide whether a late reply still counts, so they must be
 * reset together with the timers.
 */
#include "vault_ui/quick_access/qa_detail_pane.h"

#include "design_system/theme/theme.h"

#include "app_core/services/vault/vault_service.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/common/run_detached.h"
#include "design_system/components/zavix_icon_button.h"
#include "platform/async/failure_of.h"
#include "platform/rx/rx.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/quick_access/qa_detail_cards.h"
#include "vault_ui/quick_access/qa_metrics.h"
#include "vault_ui/vault/detail/totp_field.h"

#include <QScrollArea>
#include <QScrollBar>

#include <exception>

namespace pelmora::ui {

namespace {

const QuickAccessMetrics::Detail& qaPane = kQaMetrics.detail;

// Long enough that passing over rows fetches only the one the pointer rests on.
constexpr qint64 kQaDetailDebounceMs = 120;

} // namespace

QaDetailPane::QaDetailPane(rx::Container& container, QWidget* context, QWidget* parent)
    : QScrollArea(parent), container_(container), context_(context)
{
    setObjectName(QStringLiteral("qaDetailScroll"));
    setFrameShape(QFrame::NoFrame);
    followThemeScrollBars(this);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("qaDetail"));
    // The scroll area now owns the column. It isn't set to resize its widget, so relayout has to
    // size the column itself.
    setWidget(column_);
    // Must follow setWidget, which turns the widget's background fill on.
    column_->setAutoFillBackground(false);
}

QaDetailPane::~QaDetailPane()
{
    forget();
}

void QaDetailPane::forget()
{
    // Nothing read before a lock is shown or asked for after it.
    detailTimer_.cancel();
    codeTimer_.cancel();
    full_.reset();
    code_.reset();
    // With no id requested, a fetch still under way fails its check in fetchDetail, and the same
    // item set again is fetched anew.
    requestedId_.clear();
    loading_ = false;
    revealed_ = false;
}

void QaDetailPane::detach(QCoro::Task<void> task)
{
    runDetached(std::move(task), container_.read(loggerProvider), QStringLiteral("quick access: "));
}

void QaDetailPane::setItem(const std::optional<VaultItem>& item, const QaRow& mark)
{
    item_ = item;
    mark_ = mark;
    // The same item set again is redrawn but not fetched. Setting no item leaves requestedId_ and
    // full_ alone, so that item can come back without a new request.
    if (item && item->id() != requestedId_)
        loadDetail(item->id());
    rebuild();
}

void QaDetailPane::setSiteImage(const QString& key, const QImage& image)
{
    // There is no header before the first relayout, and an image for another row's key is ignored.
    if (header_ && header_->mark.siteKey == key) {
        header_->mark.image = image;
        header_->update();
    }
}

// Waits a moment before asking, so passing over rows fetches only the
// one the pointer rests on.
void QaDetailPane::loadDetail(const QString& id)
{
    if (id == requestedId_)
        return;
    // Set before the delay, because both the timer and the reply compare against it. Going from
    // row A to B within 120 ms makes B the requested id, so a timer for A would fetch nothing.
    requestedId_ = id;
    full_.reset();
    code_.reset();
    codeTimer_.cancel();
    QPointer<QaDetailPane> self(this);
    detailTimer_ = container_.scheduler().singleShot(kQaDetailDebounceMs, [self, id] {
        if (self && self->requestedId_ == id)
            self->detach(fetchDetail(self, &self->container_.notifier(vaultServiceProvider), id));
    });
}

// A reply for an item no longer asked for is dropped.
QCoro::Task<void> QaDetailPane::fetchDetail(QPointer<QaDetailPane> pane, VaultService* service, QString wanted)
{
    // The pane must exist when this starts. It may be destroyed during the await, so it is held by
    // a QPointer and tested again afterwards.
    pane->loading_ = true;
    pane->codeTimer_.cancel();
    pane->rebuild();
    QCoro::Task<std::optional<VaultItem>> fetch = service->fetchDetail(wanted);
    std::optional<VaultItem> got = co_await fetch;
    // Leaves loading_ as it is: by now it belongs to a newer request, or forget has cleared it.
    if (!pane || pane->requestedId_ != wanted)
        co_return;
    pane->full_ = got;
    pane->loading_ = false;
    pane->code_.reset();
    // Shows the details before a code is asked for, so they don't wait for it.
    pane->rebuild();
    const QString secret = got ? got->totp().value_or(QString()) : QString();
    if (!secret.isEmpty())
        pane->detach(refreshCode(pane, secret));
}

// Keeps the shown code current: asks again when it runs out, at least
// once a second and at most once a minute apart.
QCoro::Task<void> QaDetailPane::refreshCode(QPointer<QaDetailPane> card, QString secret)
{
    // Read without a test, so callers check the pointer first, as the timer callbacks below do.
    std::shared_ptr<TotpService> totp = card->container_.read(totpServiceProvider);
    std::optional<TotpResult> result;
    const std::exception_ptr failure = co_await async::failureOf([&] { return totp->generate(secret); }, result);
    // Ends the loop when the detail was dropped or now has another secret. Without this, the code
    // of a former item could appear under the new one.
    if (!card || !card->full_ || card->full_->totp().value_or(QString()) != secret)
        co_return;
    if (!result) {
        // A refused secret stays without a code until the next detail;
        // anything else is asked again after a pause.
        if (!isRejectedOtpSecret(failure)) {
            card->codeTimer_ = card->container_.scheduler().singleShot(TotpField::kRetryMs, [card, secret] {
                if (card)
                    card->detach(refreshCode(card, secret));
            });
        }
        co_return;
    }
    card->code_ = result;
    card->rebuild();
    // With 0 seconds left the next request comes after 1 second, with 25 after 25, with 90 after
    // 60.
    const qint64 seconds = std::clamp<qint64>(result->secondsRemaining, 1, 60);
    card->codeTimer_ = card->container_.scheduler().singleShot(seconds * 1000, [card, secret] {
        if (card)
            card->detach(refreshCode(card, secret));
    });
}

std::optional<VaultItem> QaDetailPane::detailFor(const VaultItem& item) const
{
    if (full_ && full_->id() == item.id())
        return full_;
    return std::nullopt;
}

void QaDetailPane::rebuild()
{
    for (QWidget* card : cards_) {
        // Hidden now, because deleteLater waits for the event loop and the old cards would overlap
        // the new ones. A plain delete won't do: the eye button calls rebuild from its own click
        // handler.
        card->hide();
        card->deleteLater();
    }
    cards_.clear();
    if (codeBanner_) {
        codeBanner_->hide();
        codeBanner_->deleteLater();
        codeBanner_ = nullptr;
    }
    const std::optional<VaultItem>& item = item_;
    shown_ = false;
    if (!item) {
        // Still needed without an item: it hides the header and shrinks the column.
        relayout();
        return;
    }
    shown_ = true;
    mark_.title = item->title();
    // Until the full detail is here the pane shows just the header.
    if (const std::optional<VaultItem> full = detailFor(*item))
        addCards(*full);
    relayout();
    // Another item starts at the top of the pane.
    if (item->id() != scrolledFor_) {
        // Rebuilds for the same item, such as a new code or a revealed password, keep the scroll
        // position.
        scrolledFor_ = item->id();
        verticalScrollBar()->setValue(0);
    }
    column_->update();
}

void QaDetailPane::addCards(const VaultItem& full)
{
    const QString secret = full.totp().value_or(QString());
    if (!secret.isEmpty()) {
        // Depends on the secret alone, so the banner shows before the first code arrives.
        codeBanner_ = new QaCodeBanner(pick(context_, "Two-factor code available", "双重验证可用"), column_);
        codeBanner_->show();
    }
    if (!full.urls().isEmpty()) {
        const qsizetype n = full.urls().size();
        const QString label = n > 1 ? pick(context_, QStringLiteral("Website (%1)").arg(n), QStringLiteral("网址 (%1)").arg(n))
                                    : pick(context_, "Website", "网址");
        // Only the first address is shown and copied; the label gives the count, as in "Website
        // (3)".
        addCard(label, full.urls().first(), pick(context_, "Website", "网址"), full.urls().first(), full.id(), {});
    }
    if (full.username() && !full.username()->isEmpty())
        addCard(pick(context_, "Username", "用户名"), *full.username(), pick(context_, "Username", "用户名"),
                *full.username(), full.id(), {});
    if (full.password() && !full.password()->isEmpty()) {
        QaCardLook mono;
        mono.monospace = true;
        QaValueCard* card = addCard(pick(context_, "Password", "密码"),
                                    revealed_ ? *full.password() : maskOf(*full.password()), pick(context_, "Password", "密码"),
                                    *full.password(), full.id(), mono);
        card->setObjectName(QStringLiteral("qaPasswordCard"));
        auto* eye = new ZavixIconButton(
            revealed_ ? ZavixIcons::eyeOff : ZavixIcons::eye,
            [this] {
                // Kept in the pane, since rebuild replaces the card and the button.
                revealed_ = !revealed_;
                rebuild();
            },
            revealed_ ? pick(context_, "Hide password", "隐藏密码") : pick(context_, "Show password", "显示密码"),
            kQaMetrics.card.trailingSize);
        eye->setObjectName(QStringLiteral("qaReveal"));
        card->setTrailing(eye);
    }
    if (!secret.isEmpty() && code_) {
        QaCardLook look;
        look.monospace = true;
        look.valueSize = kQaMetrics.card.codeValueSize;
        look.letterSpacing = kQaMetrics.card.codeLetterSpacing;
        // With 12 of 30 seconds left the ring is 0.4 full; a period of 0 gives an empty ring
        // instead of a division by zero.
        look.ring = code_->period > 0 ? qreal(code_->secondsRemaining) / code_->period : 0.0;
        QaValueCard* card = addCard(pick(context_, "Two-factor code", "双重验证码"), groupedQaCode(code_->code),
                                    pick(context_, "Code", "验证码"), code_->code, full.id(), look);
        card->setObjectName(QStringLiteral("qaCodeCard"));
    }
    if (full.notes() && !full.notes()->isEmpty()) {
        // Wrapped in full: the pane scrolls for a long note.
        QaCardLook notes;
        notes.wrap = true;
        QaValueCard* card = addCard(pick(context_, "Notes", "备注"), *full.notes(), pick(context_, "Notes", "备注"),
                                    *full.notes(), full.id(), notes);
        card->setObjectName(QStringLiteral("qaNotesCard"));
    }
}

QaValueCard* QaDetailPane::addCard(const QString& label, const QString& shown, const QString& copyLabel,
                                   const QString& value, const QString& id, const QaCardLook& look)
{
    auto* card = new QaValueCard(
        label, shown,
        [this, copyLabel, value, id] {
            if (onCopy)
                onCopy(value, copyLabel, id);
        },
        column_, look);
    // A child added to a parent already on screen stays hidden until shown.
    card->show();
    cards_.push_back(card);
    return card;
}

// The pane's column at `width`; places its parts when `place` is set.
// Returns the column's height.
int QaDetailPane::layOutColumn(int width, bool place)
{
    // Measuring and placing share this one walk, so the two can't drift apart. Placing needs
    // header_, which relayout creates first.
    const int inner = width - 2 * qaPane.side;
    int y = qaPane.top;
    if (codeBanner_) {
        if (place)
            codeBanner_->setGeometry(qaPane.side, y, inner, codeBanner_->height());
        y += codeBanner_->height() + qaPane.gap;
    }
    if (place)
        header_->setGeometry(qaPane.side, y, inner, qaPane.headerHeight);
    y += qaPane.headerHeight + qaPane.headerGap;
    for (QaValueCard* card : cards_) {
        const int h = card->heightFor(inner);
        if (place)
            card->setGeometry(qaPane.side, y, inner, h);
        y += h + qaPane.gap;
    }
    return y + qaPane.bottom;
}

void QaDetailPane::relayout()
{
    // Made once and kept through rebuilds, unlike the cards.
    if (!header_) {
        header_ = new QaDetailHeader(
            pick(context_, "Open and fill", "打开并填充"),
            [this] {
                if (onOpenAndFill)
                    onOpenAndFill();
            },
            column_);
    }
    header_->mark = mark_;
    // The arc shows only while there is no detail to display.
    header_->loading = loading_ && !full_;
    header_->setVisible(shown_);
    header_->update();
    // A column taller than the pane scrolls; the scroll bar then takes
    // its width from the column.
    const int paneW = this->width();
    const int paneH = this->height();
    int width = paneW;
    int height = layOutColumn(width, false);
    if (height > paneH) {
        width = paneW - verticalScrollBar()->sizeHint().width();
        // Measured again, because wrapped notes can grow taller in the narrower column.
        height = layOutColumn(width, false);
    }
    layOutColumn(width, true);
    // At least as tall as the pane, so a short column still fills it.
    column_->resize(width, std::max(height, paneH));
}

} // namespace pelmora::ui
