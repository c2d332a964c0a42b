/*
 * Shows a new recovery key on a preview of the Emergency Kit and lets the user save the kit as an
 * HTML file or move on. The constructor builds the page with placeholders, then starts two
 * independent loads, for the fingerprint and for the key. The coroutines change the members and
 * call refresh(), which carries that state over to the widgets. Download stays without a handler
 * until a key has arrived, while the continue button works from the start and is held back only
 * during a download. Each coroutine checks a QPointer after a wait, since the page may be gone by
 * then.
 */
#include "vault_ui/auth/save_emergency_kit_page.h"

#include "vault_ui/auth/auth_common.h"
#include "vault_ui/auth/auth_scaffold.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "design_system/components/zavix_button.h"
#include "design_system/icons/zavix_brand_square.h"
#include "design_system/icons/zavix_icon.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/failure_of.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/emergency_kit.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/save_file.h"
#include "vault_ui/utils/toasts.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pelmora::ui {

namespace {

// The first placeholder stands while a value is awaited, the second when the load ended without
// one.
const QString kLoading = QStringLiteral("…");
const QString kMissing = QStringLiteral("—");

// The kit preview: a surface card with a border.
class KitCard : public ThemedWidget {
public:
    using ThemedWidget::ThemedWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintOutlinedRoundedRect(p, QRectF(rect()), kRadiusLg, scheme().surface, scheme().border);
    }
};

ZavixTextStyle smallLabelStyle()
{
    return authStyle(ZavixTextSize::small, 600, 0.6);
}

// Adds one row to the grid and returns the value's label, so that a caller can change the text
// later. The name and the value use different text sizes, so their baselines are brought level by
// a top margin on one of them.
ZavixLabel* kitValue(QGridLayout* grid, int row, const QString& label, const QString& value, bool emphasised,
                     bool muted, QWidget* parent)
{
    auto* name = authLabel(label, smallLabelStyle(), ZavixColorRole::textTertiary, parent);
    name->setFixedWidth(108);
    ZavixTextStyle style = ZavixTextStyles::body();
    if (emphasised) {
        style.weight = 600;
        style.letterSpacing = 2;
    }
    auto* text = authLabel(value, style, muted ? ZavixColorRole::textTertiary : ZavixColorRole::text, parent);
    // The smaller name sits on the value's first baseline, not level with its top.
    constexpr int kOneLine = 10000;
    // With a value baseline at 15 and a name baseline at 11, drop is 4 and the name moves down by
    // 4. With a negative drop, say -2, the value moves down by 2 instead; the max() calls below
    // leave the other margin at 0.
    const int drop = int(std::lround(text->firstBaseline(kOneLine) - name->firstBaseline(kOneLine)));
    // The margin needs a holder widget of its own, because the grid aligns both cells to the top
    // of the row.
    auto* nameHolder = new QWidget(parent);
    auto* nameRows = new QVBoxLayout(nameHolder);
    nameRows->setContentsMargins(0, std::max(0, drop), 0, 0);
    nameRows->addWidget(name);
    auto* valueHolder = new QWidget(parent);
    auto* valueRows = new QVBoxLayout(valueHolder);
    valueRows->setContentsMargins(0, std::max(0, -drop), 0, 0);
    valueRows->addWidget(text);
    grid->addWidget(nameHolder, row, 0, Qt::AlignTop);
    grid->addWidget(valueHolder, row, 1, Qt::AlignTop);
    return text;
}

} // namespace

SaveEmergencyKitPage::SaveEmergencyKitPage(rx::Container& container, QString location, QWidget* parent)
    : QWidget(parent), container_(container), key_(kLoading), fingerprint_(kLoading)
{
    scaffold_ = new AuthScaffold(container, std::move(location), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kNoMargins);
    outer->addWidget(scaffold_);

    auto* column = new QWidget;
    // Caps the line length on wide windows; the card and the two buttons share this width.
    column->setMaximumWidth(560);
    auto* rows = new QVBoxLayout(column);
    // The buttons' 2-px focus ring is drawn around them, within the column:
    // room for it at the sides and below, where they meet the column's edge.
    constexpr int kRingRoom = 3;
    rows->setContentsMargins(kRingRoom, kSpace0, kRingRoom, kRingRoom);
    rows->setSpacing(kSpace0);
    rows->addWidget(authLabel(pick(this, "Save your Emergency Kit", "保存应急套件"), ZavixTextStyles::display(),
                              ZavixColorRole::text, column, Qt::AlignHCenter));
    rows->addSpacing(kSpace10);
    rows->addWidget(authLabel(pick(this,
                                  "A printable credentials sheet containing your Recovery Key — if you ever forget "
                                  "your master password, enter the Recovery Key to reset it and keep all your data. "
                                  "Print it or store it somewhere safe.",
                                  "含恢复密钥的可打印凭据单 —— 忘记主密码时,输入恢复密钥即可重设并找回全部数据。"
                                  "请打印或存到安全的地方。"),
                              ZavixTextStyles::body(), ZavixColorRole::textSecondary, column, Qt::AlignHCenter));
    rows->addSpacing(kSpace24);

    auto* card = new KitCard(column);
    auto* cardRows = new QVBoxLayout(card);
    cardRows->setContentsMargins(kSpace20, kSpace18, kSpace20, kSpace18);
    cardRows->setSpacing(kSpace14);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(kSpace10);
    auto* shield = new ZavixIcon(ZavixIcons::shield, 14, QColor(Qt::white));
    heading->addWidget(new ZavixBrandSquare(26, shield, card));
    heading->addWidget(authLabel(pick(this, "Pelmora Emergency Kit", "岚匣应急套件"), ZavixTextStyles::heading(),
                                 ZavixColorRole::text, card),
                       1);
    cardRows->addLayout(heading);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(kSpace12);
    grid->setVerticalSpacing(kSpace10);
    // Rows 3 and 4 show this note in the muted colour where a value would stand, so neither
    // password appears on the page.
    const QString handWritten = pick(this, "Write by hand on the printout", "下载打印后手写填写");
    // This label and the next are kept because refresh() rewrites them. The labels of the other
    // rows are dropped, as their text stays fixed.
    keyValue_ = kitValue(grid, 0, pick(this, "Recovery Key", "恢复密钥"), key_, true, false, card);
    fingerprintValue_ =
        kitValue(grid, 1, pick(this, "Account fingerprint", "账户指纹"), fingerprint_, true, false, card);
    // The day is taken from the scheduler's clock in local time, once, so it stays the same if the
    // page is left open past midnight.
    const QDate today = QDateTime::fromMSecsSinceEpoch(container.scheduler().nowMs()).date();
    kitValue(grid, 2, pick(this, "Created", "生成日期"), today.toString(QStringLiteral("yyyy-MM-dd")), false, false,
             card);
    kitValue(grid, 3, pick(this, "Master password", "主密码"), handWritten, false, true, card);
    kitValue(grid, 4, pick(this, "Recovery-backup password", "恢复备份密码"), handWritten, false, true, card);
    grid->setColumnStretch(1, 1);
    cardRows->addLayout(grid);
    cardRows->addWidget(authLabel(pick(this,
                                      "Write the master password by hand on the printout; never type it into a file",
                                      "主密码请手写在打印件上,不要打字存在电脑里"),
                                  smallLabelStyle(), ZavixColorRole::textTertiary, card));
    rows->addWidget(card);
    rows->addSpacing(kSpace24);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kSpace12);
    ZavixButton::Options primary;
    primary.size = ZavixButtonSize::lg;
    primary.fullWidth = true;
    primary.leadingIcon = ZavixIcons::importIcon; // the download glyph
    // Disabled until the key is there: a kit without its key is no kit.
    download_ = new ZavixButton(pick(this, "Download Emergency Kit", "下载应急套件"), nullptr, primary, column);
    ZavixButton::Options secondary = primary;
    secondary.variant = ZavixButtonVariant::secondary;
    // The options were copied from primary, so the download icon has to be taken out again.
    secondary.leadingIcon.reset();
    // Both the label and the missing handler are provisional; refresh() sets them from saved_ and
    // busy_.
    continue_ = new ZavixButton(pick(this, "Skip for now", "暂时跳过"), nullptr, secondary, column);
    buttons->addWidget(download_, 1);
    buttons->addWidget(continue_, 1);
    rows->addLayout(buttons);
    scaffold_->setContent(column);
    setTabOrder(download_, continue_);
    // Initial focus goes to the button that refresh() arms at once, not to download_, which has to
    // wait for the key.
    setFocusProxy(continue_);
    // Runs before the loads so that continue_ has its handler straight away; the page can be left
    // while they run, or if they fail.
    refresh();

    const log::Logger logger = container.read(loggerProvider);
    // The loads are detached separately, so a slow or failed fingerprint does not hold up the key.
    runDetached(loadFingerprint(), logger, QStringLiteral("account fingerprint failed: "));
    runDetached(loadKey(), logger, QStringLiteral("recovery key failed: "));
}

// Carries the members over to the widgets and has to follow each change to key_, fingerprint_,
// keyReady_, busy_ or saved_. Apart from arming the download once, it can be repeated freely.
void SaveEmergencyKitPage::refresh()
{
    keyValue_->setText(key_);
    fingerprintValue_->setText(fingerprint_);
    download_->setLoading(busy_);
    // Armed once, when the key arrives; while busy the loading state takes no
    // input (and the callback is never replaced from inside itself).
    if (keyReady_ && !downloadArmed_) {
        downloadArmed_ = true;
        download_->setOnPressed([this] {
            runDetached(download(), container_.read(loggerProvider), QStringLiteral("emergency kit failed: "));
        });
    }
    continue_->setLabel(saved_ ? pick(this, "Continue", "继续") : pick(this, "Skip for now", "暂时跳过"));
    // Without a handler the button does nothing, so the user cannot navigate away through it while
    // a kit is being built or saved.
    if (busy_)
        continue_->setOnPressed(nullptr);
    else
        continue_->setOnPressed([this] {
            runDetached(finish(), container_.read(loggerProvider), QStringLiteral("continue failed: "));
        });
}

// Has no catch of its own: an exception leaves the coroutine and goes to runDetached(), which was
// given the log prefix for it.
QCoro::Task<> SaveEmergencyKitPage::loadFingerprint()
{
    const QPointer<SaveEmergencyKitPage> self(this);
    std::shared_ptr<VaultInfoService> service = container_.read(vaultInfoServiceProvider);
    QCoro::Task<std::optional<QString>> call = service->accountFingerprint();
    const std::optional<QString> fingerprint = co_await call; // a failure leaves "…"
    if (!self)
        co_return;
    // The call may succeed without a fingerprint; the dash then replaces the loading sign.
    fingerprint_ = fingerprint.value_or(kMissing);
    refresh();
}

// Asks the service to set up a recovery key. With a key, the page shows it and the download is
// armed. After a failure it shows the dash, keyReady_ stays false and the download is never armed,
// as nothing here tries again.
QCoro::Task<> SaveEmergencyKitPage::loadKey()
{
    const QPointer<SaveEmergencyKitPage> self(this);
    rx::Container& container = container_;
    std::shared_ptr<VaultInfoService> service = container.read(vaultInfoServiceProvider);
    // Read before the wait, since the catch block may run after the page is destroyed and must not
    // go through container_ then.
    const log::Logger logger = container.read(loggerProvider);
    std::optional<QString> key;
    try {
        QCoro::Task<QString> call = service->setupRecoveryKey();
        key = co_await call;
    } catch (...) {
        logQuietFailure(logger, "recovery key not created: ", std::current_exception());
    }
    if (!self)
        co_return;
    // key_ holds text for display, so a dash can stand in it; keyReady_ is what tells a real key
    // from a placeholder.
    key_ = key.value_or(kMissing);
    keyReady_ = key.has_value();
    refresh();
}

// Builds the kit document, offers it for saving and records the success. Build and save run inside
// one failureOf(), so an error from either ends in the same toast and the same reset of busy_.
QCoro::Task<> SaveEmergencyKitPage::download()
{
    if (busy_ || !keyReady_)
        co_return;
    const QPointer<SaveEmergencyKitPage> self(this);
    rx::Container& container = container_;
    const QString name = pick(this, "Pelmora-Emergency-Kit.html", "岚匣应急套件.html");
    // refresh() right after this puts the button into its loading state and disarms continue_
    // before the work begins.
    busy_ = true;
    refresh();
    // The lambda captures by reference, which holds because self, container and name live in this
    // coroutine's frame, suspended until the inner one ends.
    const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
        // this and key_ are used here ahead of the first wait; from the next line on the page is
        // reached through self alone.
        QCoro::Task<QString> build = buildKitForCurrentAccount(this, container, key_);
        const QString document = co_await build;
        // A page that went away during the build ends the job here, before anything is offered for
        // saving.
        if (!self)
            co_return;
        QCoro::Task<SaveResult> save =
            saveText(self, container, name, document, {AcceptedTypeGroup{QStringLiteral("HTML"), {QStringLiteral("html")}}});
        const SaveResult result = co_await save;
        // A result of another kind shows no toast and leaves saved_ alone. Since saved_ is never
        // set back, a second attempt that ends without a save still leaves the button reading
        // "Continue".
        if (self && result.kind == SaveResultKind::saved) {
            self->saved_ = true;
            showSuccessToast(self, pick(self, "Emergency Kit saved", "已保存应急套件"));
        }
    });
    if (!self)
        co_return;
    if (failure)
        showFailureToast(self, friendlyError(failure, ErrorContext::emergencyKit, self));
    // Reached after success, failure and an unsaved result alike, so continue_ gets its handler
    // back in each case.
    busy_ = false;
    refresh();
}

// Picks the next route and does not ask for a saved kit, so it serves "Skip for now" as well as
// "Continue". If the capability call throws, no navigation happens and the button can be pressed
// again.
QCoro::Task<> SaveEmergencyKitPage::finish()
{
    const QPointer<SaveEmergencyKitPage> self(this);
    rx::Container& container = container_;
    std::shared_ptr<BiometricService> service = container.read(biometricServiceProvider);
    QCoro::Task<BiometricCapability> call = service->capability();
    const BiometricCapability capability = co_await call;
    if (!self)
        co_return;
    // The biometric step is offered just when it is available and not yet enabled. Unavailable, or
    // available and already enabled, goes straight to "/".
    routerGo(container, !capability.available || capability.enabled ? QStringLiteral("/")
                                                                     : QStringLiteral("/welcome/biometric"));
}

} // namespace pelmora::ui
