/*
 * Shows one of three bodies, a skeleton, an error or a report, under a fixed header and
 * breach-check band. The constructor makes the fixed widgets once, and rebuild() then reads the
 * report, the item list and the breach flag through the watch scope and decides which body belongs
 * there. A remembered key, kind and breach setting tell it whether the shown body still fits, and
 * showBody() swaps it when it does not. Buttons do not touch the body themselves: they invalidate
 * the report or set a provider, and the result comes back through rebuild().
 */
#include "vault_ui/watchtower/watchtower_page.h"

#include "vault_ui/common/sidebar_selection.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/link_opener.h"
#include "vault_ui/utils/toasts.h"
#include "vault_ui/watchtower/watchtower_config.h"
#include "vault_ui/watchtower/watchtower_logic.h"
#include "vault_ui/watchtower/watchtower_parts.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_toggle.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// The header's side padding, as the body's column has it.
constexpr int kHeaderPadX = 24;

// The band of the breach-check switch, in line with the header.
class ToggleBand : public ThemedWidget {
public:
    using ThemedWidget::ThemedWidget;

protected:
    // The widget spans the full page width and only its outline is inset: at 1000 pixels wide it
    // runs from 24 to 976. The band's row margins therefore count from the widget's edge, not from
    // the outline.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintOutlinedRoundedRect(p, QRectF(rect()).adjusted(kHeaderPadX, 0, -kHeaderPadX, 0), kRadiusLg,
                                 scheme().surface, scheme().border);
    }
};

} // namespace

// The labels, the switch and the Rescan button must exist before the scope's first run, because
// rebuild() uses them without null checks. That is why the scope comes last.
WatchtowerPage::WatchtowerPage(rx::Container& container, QWidget* parent)
    : ThemedWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("watchtowerPage"));
    const bool zh = AppLocalizations::of(this).isZh();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kNoMargins);
    column_->setSpacing(kSpace0);

    // Header: title and last scan, Rescan on the right.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow_ = headerRow;
    headerRow->setContentsMargins(kHeaderPadX, kSpace20, kHeaderPadX, kSpace14);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(kSpace2);
    titles->addWidget(new ZavixLabel(pick(zh, u"Watchtower", u"安全仪表盘"), ZavixTextStyles::subdisplay(),
                                     ZavixColorRole::text, header));
    // Empty here; rebuild() writes the text each time it settles on a body.
    lastScan_ = new ZavixLabel(QString(), ZavixTextStyles::caption(), ZavixColorRole::textTertiary, header);
    lastScan_->setObjectName(QStringLiteral("lastScan"));
    titles->addWidget(lastScan_);
    headerRow->addLayout(titles, 1);
    ZavixButtonOptions ro;
    ro.variant = ZavixButtonVariant::secondary;
    ro.leadingIcon = ZavixIcons::refresh;
    rescan_ = new ZavixButton(
        pick(zh, u"Rescan", u"重新扫描"), [this] { rescan(); }, ro, header);
    rescan_->setObjectName(QStringLiteral("rescanButton"));
    headerRow->addWidget(rescan_, 0, Qt::AlignVCenter);
    column_->addWidget(header);

    // The breach-check switch.
    auto* band = new ToggleBand(this);
    band->setObjectName(QStringLiteral("hibpBar"));
    auto* bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(kSpace40, kSpace12, kSpace40, kSpace12);
    bandRow->setSpacing(kSpace16);
    auto* bandTexts = new QVBoxLayout;
    constexpr int kBandLineGap = 3; // the switch's title to its subtitle
    bandTexts->setSpacing(kBandLineGap);
    bandTexts->addWidget(new ZavixLabel(pick(zh, u"Enable HIBP online scan", u"启用 HIBP 联网扫描"),
                                        ZavixTextStyle{ZavixTextSize::body, 600}, ZavixColorRole::text, band));
    toggleSubtitle_ = new ZavixLabel(QString(), ZavixTextStyle{ZavixTextSize::caption, 400, 0, 1.4}, ZavixColorRole::textSecondary, band);
    toggleSubtitle_->setObjectName(QStringLiteral("hibpSubtitle"));
    bandTexts->addWidget(toggleSubtitle_);
    bandRow->addLayout(bandTexts, 1);
    // The switch's callback holds the page weakly, so a call that comes after the page has gone
    // does nothing.
    QPointer<WatchtowerPage> self(this);
    toggle_ = new ZavixToggle(false, [self](bool value) {
        if (!self)
            return;
        // The handler is a coroutine and this callback cannot await it, so the task is handed to
        // runDetached with the logger and a prefix naming its source.
        runDetached(self->onHibpToggle(value), self->container_.read(loggerProvider),
                    QStringLiteral("Watchtower: breach-check switch: "));
    }, false, band);
    toggle_->setObjectName(QStringLiteral("hibpToggle"));
    toggle_->setTakesFocus(true); // no row takes the focus for it
    toggle_->setAccessibleName(pick(zh, u"Enable HIBP online scan", u"启用 HIBP 联网扫描"));
    bandRow->addWidget(toggle_, 0, Qt::AlignVCenter);
    column_->addWidget(band);
    column_->addSpacing(kSpace4);

    scope_ = std::make_unique<rx::WatchScope>(container_, [this] { rebuild(); });
    // The listener only announces scans; drawing is left to rebuild(). The item count in the toast
    // is the one rebuild() stored last, not one read here.
    scope_->listen(watchtowerReportProvider,
                   [this](const rx::AsyncValue<WatchtowerReport>* previous, const rx::AsyncValue<WatchtowerReport>& next) {
                       if (!shouldAnnounceScan(previous, next))
                           return;
                       showSuccessToast(this, scanToastText(AppLocalizations::of(this).isZh(), itemCount_,
                                                            next.value().countOf(WatchtowerFindingKind::pwnedPassword)));
                   });
    // The first run fills the empty labels, sets the switch to the stored flag and makes the first
    // body.
    scope_->rebuildNow();
}

WatchtowerPage::~WatchtowerPage() = default;

QString WatchtowerPage::lastScanText() const
{
    return lastScan_->text();
}

// The tests run in a fixed order: a running scan that may keep the old body, then an error, then
// no usable value, then the report. Error comes before value because a failed state can still
// carry an earlier report.
void WatchtowerPage::rebuild()
{
    const bool zh = AppLocalizations::of(this).isZh();
    const rx::AsyncValue<WatchtowerReport>& state = scope_->watch(watchtowerReportProvider);
    const VaultItemList& items = scope_->watch(vaultServiceProvider);
    const bool breachOn = scope_->watch(hibpEnabledProvider);
    // Stored before any early return, so the scan toast has a count even when the body is left
    // alone.
    itemCount_ = watchtowerItemCount(items);

    toggle_->setValue(breachOn);
    toggleSubtitle_->setText(breachToggleSubtitle(zh, breachOn));

    const bool loading = state.isLoading();
    rescan_->setLabel(loading ? pick(zh, u"Scanning…", u"扫描中…") : pick(zh, u"Rescan", u"重新扫描"));
    // While a scan runs the button gets an empty handler, so pressing it cannot invalidate the
    // report a second time.
    rescan_->setOnPressed(loading ? std::function<void()>() : std::function<void()>([this] { rescan(); }));

    // While a rescan runs the previous body and last-scan line stay; a scan
    // for the other breach setting shows the skeleton, the old report being
    // no answer to it.
    const bool switched = loading && body_ && bodyKind_ != BodyKind::skeleton && bodyBreachOn_ != breachOn;
    // Returning here also leaves bodyBreachOn_ untouched, so it keeps describing the body on
    // screen. Take a report made with the check off: a plain rescan stops here, but if the flag is
    // now on, switched is true and the code goes on to the skeleton.
    if (loading && body_ && bodyKind_ != BodyKind::skeleton && !switched)
        return;
    bodyBreachOn_ = breachOn;
    // A failed scan shows its error, whatever earlier report it carries.
    if (state.hasError()) {
        lastScan_->setText(formatLastScan(zh, {}, {}));
        const QString message = friendlyError(state.error());
        // The prefix keeps error keys apart from report and skeleton keys. The same message again
        // leaves the view, and its Retry button, in place.
        const QString key = QStringLiteral("error\n") + message;
        if (key != bodyKey_) {
            bodyKey_ = key;
            QPointer<WatchtowerPage> self(this);
            showBody(buildErrorView(message, zh, [self] {
                         if (self)
                             self->retry();
                     }),
                     BodyKind::error);
        }
        return;
    }
    if (!state.hasValue() || switched) {
        lastScan_->setText(formatLastScan(zh, {}, {}));
        // bodyKind_ starts as skeleton before any body exists, so the null test is what lets the
        // very first skeleton be built. Later runs find it in place and keep it.
        if (bodyKind_ != BodyKind::skeleton || !body_) {
            // Neither an error key nor a report key can equal this one, so whatever follows the
            // skeleton always replaces it.
            bodyKey_ = QStringLiteral("skeleton");
            showBody(buildLoadingSkeleton(), BodyKind::skeleton);
        }
        return;
    }
    // The numbers are the last scan's as they stand for the current list, the
    // ones the sidebar counts.
    const std::optional<WatchtowerReport> current = scope_->watch(healthReportProvider);
    // When the health provider has no report, the scan's own one is shown. The reference may point
    // into the local optional, so it must not be kept beyond this call.
    const WatchtowerReport& report = current ? *current : state.value();
    lastScan_->setText(formatLastScan(zh, report.scannedAt, QDateTime::fromMSecsSinceEpoch(
                                                                container_.scheduler().nowMs(), Qt::UTC)));
    // The report is compared by identity of its content: rebuild only when
    // something shown changed.
    QString key = QStringLiteral("report\n%1\n%2\n%3\n%4\n%5")
                      .arg(report.scannedAt.toMSecsSinceEpoch())
                      .arg(report.score)
                      .arg(report.issueCount)
                      .arg(itemCount_)
                      .arg(breachOn ? 1 : 0) +
                  QString::number(quintptr(&state.value()), 16);
    // Findings join the key in list order, so a renamed item or a changed order rebuilds the body
    // although score and counts are the same.
    for (const WatchtowerFinding& finding : report.findings)
        key += u'\n' + finding.itemId + u' ' + QString::number(int(finding.kind)) + u' ' + finding.title;
    if (key == bodyKey_)
        return;
    bodyKey_ = key;
    QPointer<WatchtowerPage> self(this);
    ReportBodyActions actions;
    // Body widgets keep these callbacks, so both hold the page weakly and do nothing once it is
    // gone.
    actions.openFinding = [self](const WatchtowerFinding& finding) {
        if (self)
            self->openFinding(finding);
    };
    actions.learnMore = [self] {
        if (self)
            self->openLearnMore();
    };
    showBody(buildReportBody(report, itemCount_, breachOn, zh, actions), BodyKind::report);
}

// Takes ownership of the new body. The old one is hidden at once but deleted later, so a body
// whose own button set off the change is not destroyed inside that button's click. body_ has to be
// set before alignHeader(), which reads it.
void WatchtowerPage::showBody(QWidget* body, BodyKind kind)
{
    if (body_) {
        column_->removeWidget(body_);
        body_->hide();
        body_->deleteLater();
    }
    body->setParent(this);
    column_->addWidget(body, 1);
    body_ = body;
    bodyKind_ = kind;
    // The error view is no scroll area and has no bar to follow. For the other two, the filter
    // reports when the bar appears, goes or changes width.
    if (auto* scroll = qobject_cast<QScrollArea*>(body))
        scroll->verticalScrollBar()->installEventFilter(this);
    alignHeader();
}

// Only looks at the events; each is passed on to the base class, so the scroll bar still handles
// it.
bool WatchtowerPage::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    if ((t == QEvent::Show || t == QEvent::Hide || t == QEvent::Resize) && qobject_cast<QScrollBar*>(watched))
        alignHeader();
    return ThemedWidget::eventFilter(watched, event);
}

// With a bar 10 pixels wide the right margin becomes 34 instead of 24. isVisibleTo() asks about
// the bar relative to its scroll area, so the answer holds even while the page itself is not shown
// yet.
void WatchtowerPage::alignHeader()
{
    int bar = 0;
    if (auto* scroll = qobject_cast<QScrollArea*>(body_.data())) {
        QScrollBar* vertical = scroll->verticalScrollBar();
        if (vertical->isVisibleTo(scroll))
            bar = vertical->width();
    }
    headerRow_->setContentsMargins(kHeaderPadX, kSpace20, kHeaderPadX + bar, kSpace14);
}

void WatchtowerPage::rescan()
{
    container_.invalidate(watchtowerReportProvider);
    showSuccessToast(this, pick(this, u"Scanning…", u"正在扫描…"));
}

// Unlike rescan() it shows no toast. While the new scan is loading, rebuild() keeps the error view
// up unless the breach setting has changed.
void WatchtowerPage::retry()
{
    container_.invalidate(watchtowerReportProvider);
}

// Switching off takes effect at once without a question. Switching on asks until the explainer has
// been confirmed; Cancel leaves that flag unset, so the next attempt asks again.
QCoro::Task<bool> setBreachCheck(QWidget* context, rx::Container& container, bool value)
{
    rx::Container* c = &container;
    if (!value) {
        c->set(hibpEnabledProvider, false);
        co_return false;
    }
    if (!c->read(hibpExplainerShownProvider)) {
        const bool zh = AppLocalizations::of(context).isZh();
        ConfirmDialog::Options options;
        options.icon = ZavixIcons::shield;
        options.tone = HintToneSeed::info;
        options.cancelLabel = pick(zh, u"Cancel", u"取消");
        QCoro::Task<ConfirmAnswer> ask =
            ConfirmDialog::show(context, pick(zh, u"Enable", u"启用"), breachExplainerMessage(zh),
                                pick(zh, u"Enable HIBP online scan", u"启用 HIBP 联网扫描"), options);
        // Taken before the coroutine suspends, since the context may be deleted while the dialog
        // is open. After the await, the container is touched only once this pointer has proved
        // still valid.
        QPointer<QWidget> alive(context);
        const ConfirmAnswer answer = co_await ask;
        // The page (and the container it reads) may have gone while the dialog was open.
        if (!alive)
            co_return false;
        if (answer != ConfirmAnswer::confirmed) {
            // Read afresh rather than assumed false, as the flag may have been changed elsewhere
            // while the dialog was open.
            const bool stayed = c->read(hibpEnabledProvider);
            co_return stayed;
        }
        c->set(hibpExplainerShownProvider, true);
    }
    c->set(hibpEnabledProvider, true);
    co_return true;
}

QCoro::Task<void> WatchtowerPage::onHibpToggle(bool value)
{
    // After the await, members are reached only through this pointer, because the page can be
    // destroyed while the question is open.
    QPointer<WatchtowerPage> self(this);
    QCoro::Task<bool> setting = setBreachCheck(this, container_, value);
    const bool on = co_await setting;
    // The switch shows the flag again, which may have stayed off.
    if (self)
        self->toggle_->setValue(on);
}

void WatchtowerPage::openFinding(const WatchtowerFinding& finding)
{
    // The slice first, then the item: the list then keeps this item instead
    // of the one it remembered for the slice.
    container_.set(sidebarSelectionProvider, SidebarSelection(findingSection(finding.kind)));
    container_.set(selectedItemIdProvider, std::optional<QString>(finding.itemId));
    // Without a router the two selections above are still made; only the navigation is left out.
    if (container_.exists(appRouterProvider))
        container_.read(appRouterProvider)->go(QStringLiteral("/"));
}

void WatchtowerPage::openLearnMore()
{
    // Built from pointer and length, so the constant needs no terminating null.
    const QUrl url(QString::fromLatin1(kBreachLearnMoreUrl.data(), qsizetype(kBreachLearnMoreUrl.size())));
    std::exception_ptr failure;
    bool opened = false;
    // The exception is caught here because this runs from a link's click, and Qt does not support
    // exceptions passing through its event handling. A throw and a plain false lead to different
    // toasts; success shows none.
    try {
        opened = launchExternalUrl(this, url);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        showFailureToast(this, friendlyError(failure, QString(), this));
    else if (!opened)
        showFailureToast(this, pick(this, u"Could not open browser", u"无法打开浏览器"));
}

// This fill is the background of the scrolling bodies too, whose viewport and content do not paint
// one.
void WatchtowerPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), scheme().background);
}

} // namespace pelmora::ui
