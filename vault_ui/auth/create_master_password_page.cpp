/*
 * Builds the form that creates a vault from a new master password, and carries that form through
 * to the next onboarding route. Typing starts a debounced strength rating that feeds the meter,
 * and submitting runs its checks in order, asks for confirmation, creates the vault and then marks
 * the session unlocked. The two flows share the held score, the text it was given for and a
 * generation counter, so a late rating cannot replace a newer one. Work that waits does so in
 * coroutines that can outlive the page, which is why they test a guarded pointer after each wait
 * before touching a member. The window takes its vault layout on construction and goes back to the
 * onboarding layout on destruction unless a vault was unlocked.
 */
#include "vault_ui/auth/create_master_password_page.h"

#include "vault_ui/auth/auth_common.h"
#include "vault_ui/auth/auth_scaffold.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/motion.h"
#include "design_system/components/password_strength_meter.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/icons/pelmora_logo.h"
#include "design_system/icons/zavix_icon.h"
#include "design_system/tokens/spacing_tokens.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/display_labels.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace pelmora::ui {

namespace {
// Entrances as the unlock page's: a short rise over 320 ms.
const RevealStyle kCreateReveal{320, 0.04, QEasingCurve::OutCubic};
// Wait before the meter rises, counted from when it appears and not from when the page opens.
constexpr int kMeterRevealDelayMs = 220;
// Length in milliseconds of the fade from one error message to another.
constexpr int kCreateErrorSwitchMs = 240;
} // namespace

int CreateMasterPasswordPage::scoreFromLength(qsizetype length)
{
    if (length <= 7)
        return 0;
    if (length <= 11)
        return 1;
    if (length <= 15)
        return 2;
    if (length <= 19)
        return 3;
    return 4;
}

// Builds the column top to bottom, then attaches the entrances, the icon colours and the tab
// order, all of which need the finished widgets. The input callbacks read pw2_ and the other
// members when they fire, so they may name widgets that are created further down.
CreateMasterPasswordPage::CreateMasterPasswordPage(rx::Container& container, QString location, QWidget* parent)
    : QWidget(parent), container_(container)
{
    scaffold_ = new AuthScaffold(container, std::move(location), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kNoMargins);
    outer->addWidget(scaffold_);

    auto* column = new QWidget;
    column->setMaximumWidth(420);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(kNoMargins);
    rows->setSpacing(kSpace0);
    auto* logo = new PelmoraLogo(56);
    rows->addWidget(logo, 0, Qt::AlignHCenter);
    rows->addSpacing(kSpace20);
    ZavixLabel* title = authLabel(pick(this, "Create your master password", "创建您的主密码"),
                                  ZavixTextStyles::display(), ZavixColorRole::text, column, Qt::AlignHCenter);
    rows->addWidget(title);
    rows->addSpacing(kSpace8);
    ZavixLabel* subtitle = authLabel(pick(this,
                                  "The master password encrypts all of your sensitive data and stays with you — a "
                                  "Recovery Key is generated next, in case you ever forget it.",
                                  "主密码加密保护您所有敏感数据,只在你手里 —— 下一步会生成恢复密钥,以防遗忘。"),
                              ZavixTextStyles::body(), ZavixColorRole::textSecondary, column, Qt::AlignHCenter);
    rows->addWidget(subtitle);
    rows->addSpacing(kSpace24);

    const QString show = pick(this, "Show password", "显示密码");
    const QString hide = pick(this, "Hide password", "隐藏密码");

    ZavixInputOptions o1;
    o1.hint = pick(this, "Master password", "主密码");
    o1.prefixIcon = ZavixIcons::lock;
    o1.monospace = true;
    o1.large = true;
    o1.obscure = true;
    o1.revealable = true;
    o1.revealName = show;
    o1.concealName = hide;
    o1.revealSize = 32;
    o1.onChanged = [this](const QString& text) { onPasswordChanged(text); };
    o1.onSubmitted = [this](const QString&) { pw2_->focusEditor(); };
    pw1_ = new ZavixInput(o1, column);
    // The holder put around the input is what the entrance list animates later through
    // parentWidget(); the input itself is left alone.
    motionHolder(rows, pw1_);

    auto* meterHolder = new QWidget(column);
    auto* meterRow = new QVBoxLayout(meterHolder);
    meterRow->setContentsMargins(kSpace0, kSpace8, kSpace0, kSpace0);
    // Needs pw1_ in place: strengthLabel() reads it, and with no text yet the label comes out
    // empty.
    meter_ = new PasswordStrengthMeter(0, strengthLabel(), strengthHint(AppLocalizations::of(this), 0), meterHolder);
    meterRow->addWidget(meter_);
    // The top margin belongs to the holder, so hiding the holder removes the gap along with the
    // meter.
    meterHolder->hide();
    rows->addWidget(meterHolder);
    rows->addSpacing(kSpace12);

    // Starts as a copy of the first field's options, so masking, the reveal button and the
    // monospace face stay the same in both. The hint and both callbacks must be replaced, or
    // typing here would rate the confirmation as if it were the password.
    ZavixInputOptions o2 = o1;
    o2.hint = pick(this, "Confirm master password", "确认主密码");
    o2.onChanged = [this](const QString&) { setError({}); };
    o2.onSubmitted = [this](const QString&) { next(); };
    pw2_ = new ZavixInput(o2, column);
    motionHolder(rows, pw2_);
    rows->addSpacing(kSpace12);

    ZavixInputOptions o3;
    o3.hint = pick(this, "Password hint (optional)", "密码提示(可选)");
    o3.prefixIcon = ZavixIcons::info;
    o3.onChanged = [this](const QString&) { setError({}); };
    o3.onSubmitted = [this](const QString&) { next(); };
    hint_ = new ZavixInput(o3, column);
    motionHolder(rows, hint_);
    rows->addSpacing(kSpace6);
    ZavixLabel* hintNote = authLabel(pick(this,
                                          "Shown in plain text after a failed unlock — never include the password itself",
                                          "解锁失败时会明文显示 — 不要包含密码本身"),
                                     ZavixTextStyles::small(), ZavixColorRole::textTertiary, column);
    rows->addWidget(hintNote);

    errorRow_ = new QWidget(column);
    auto* errorLine = new QHBoxLayout(errorRow_);
    errorLine->setContentsMargins(kSpace0, kSpace12, kSpace0, kSpace0);
    errorLine->setSpacing(kSpace6);
    auto* alert = new ZavixIcon(ZavixIcons::alert, 14, std::nullopt, errorRow_);
    errorLine->addWidget(alert, 0, Qt::AlignTop);
    errorLabel_ = authLabel({}, ZavixTextStyles::caption(), ZavixColorRole::danger, errorRow_);
    errorLine->addWidget(errorLabel_, 1);
    errorRow_->hide();
    rows->addWidget(errorRow_);
    rows->addSpacing(kSpace20);

    ZavixButton::Options primary;
    primary.size = ZavixButtonSize::lg;
    primary.fullWidth = true;
    primary.trailingIcon = ZavixIcons::arrow;
    create_ = new ZavixButton(pick(this, "Create vault", "创建保险库"), [this] { next(); }, primary, column);
    QWidget* createHolder = motionHolder(rows, create_);
    rows->addSpacing(kSpace14);

    auto* note = new QWidget(column);
    auto* noteLine = new QHBoxLayout(note);
    noteLine->setContentsMargins(kNoMargins);
    noteLine->setSpacing(kSpace6);
    auto* warn = new ZavixIcon(ZavixIcons::alert, 12, std::nullopt, note);
    // The glyph stays beside the centred text: both sit between equal stretches.
    noteLine->addStretch(1);
    noteLine->addWidget(warn, 0, Qt::AlignTop);
    noteLine->addWidget(authLabel(pick(this,
                                      "We never store your master password — and if you forget it, the Recovery Key "
                                      "from the next step can reset it",
                                      "我们不存你的主密码 —— 忘了也别怕,下一步的恢复密钥能帮你重设"),
                                  ZavixTextStyles::small(), ZavixColorRole::textSecondary, note, Qt::AlignHCenter));
    noteLine->addStretch(1);
    rows->addWidget(note);
    scaffold_->setContent(column);

    // The form enters element by element (the fields in their holders: they
    // draw with an effect of their own); the meter each time it appears.
    const std::pair<QWidget*, int> entrances[] = {
        {logo, 0},      {title, 60},          {subtitle, 120}, {pw1_->parentWidget(), 180}, {pw2_->parentWidget(), 260},
        {hint_->parentWidget(), 300}, {hintNote, 320}, {createHolder, 360}, {note, 420}};
    // The delays run from 0 to 420 ms down the page. The meter is left out because refreshMeter()
    // attaches its entrance when it shows.
    for (const auto& [element, delayMs] : entrances)
        Reveal::attach(element, delayMs, kCreateReveal);

    // The icons take their colours from the scheme once themed.
    alert->setColor(scaffold_->scheme().danger);
    warn->setColor(scaffold_->scheme().warning);

    setTabOrder(pw1_, pw2_);
    setTabOrder(pw2_, hint_);
    setTabOrder(hint_, create_);
    setFocusProxy(pw1_);

    // The page is laid out like the vault; leaving without a vault gives the
    // window back to the onboarding size.
    sendWindowMode(QStringLiteral("vault"));
}

// The window goes back to the onboarding size unless the vault is unlocked. submit() sets that
// state before it routes away, so a successful creation keeps the vault layout.
CreateMasterPasswordPage::~CreateMasterPasswordPage()
{
    bool unlocked = false;
    try {
        unlocked = container_.read(isUnlockedProvider);
    } catch (...) {
        // A container that cannot answer any more: treat as locked.
    }
    if (!unlocked)
        sendWindowMode(QStringLiteral("auth"));
}

// Swallows every exception because the destructor calls it too, where one escaping would end the
// program. An empty sender is skipped.
void CreateMasterPasswordPage::sendWindowMode(const QString& mode)
{
    try {
        if (const WindowModeSender send = container_.read(windowModeSenderProvider))
            send(mode);
    } catch (...) {
        // Window-mode failures change nothing on the page.
    }
}

// Text for the current score, empty while the password field is empty. A score of -1 means no
// rating has landed since the field was last emptied; 4 falls to the default branch.
QString CreateMasterPasswordPage::strengthLabel() const
{
    if (pw1_ == nullptr || pw1_->text().isEmpty())
        return {};
    switch (score_) {
    case -1: return pick(this, "Evaluating…", "评估中…");
    case 0: return pick(this, "Too weak", "太弱");
    case 1: return pick(this, "Weak", "偏弱");
    case 2: return pick(this, "Fair", "一般");
    case 3: return pick(this, "Strong", "强");
    default: return pick(this, "Very strong", "极强");
    }
}

// Swaps in a newly built meter for the current score and shows it only while the field has text. A
// pending score of -1 is drawn as 0, while the label says that the rating is still running.
void CreateMasterPasswordPage::refreshMeter()
{
    QWidget* holder = meter_->parentWidget();
    const int shown = std::max(score_, 0);
    auto* fresh = new PasswordStrengthMeter(shown, strengthLabel(), strengthHint(AppLocalizations::of(this), shown),
                                            holder);
    // replaceWidget() hands the old layout item back to the caller, so it is deleted here; the old
    // meter is a separate object and goes through deleteLater().
    delete holder->layout()->replaceWidget(meter_, fresh);
    meter_->hide(); // gone from this frame, not only once deleted
    meter_->deleteLater();
    meter_ = fresh;
    const bool typed = !pw1_->text().isEmpty();
    // Tested before the holder is shown, so the entrance plays when the meter appears and not on
    // each new rating.
    if (typed && !holder->isVisible())
        Reveal::attach(holder, kMeterRevealDelayMs, kCreateReveal);
    holder->setVisible(typed);
}

void CreateMasterPasswordPage::setError(const QString& text)
{
    // Typing calls this with an empty text on every change, so the usual call ends here.
    if (error_ == text)
        return;
    // A new message cross-fades over the one shown; the first one simply appears.
    const QPixmap before = !error_.isEmpty() && !text.isEmpty() ? snapshotOf(errorRow_) : QPixmap();
    // The snapshot above must be taken before this point, while the row still draws the old
    // message.
    error_ = text;
    errorLabel_->setText(text);
    if (!before.isNull())
        crossFade(errorRow_, before, kCreateErrorSwitchMs, QEasingCurve::Linear, QEasingCurve::Linear);
    errorRow_->setVisible(!text.isEmpty());
}

void CreateMasterPasswordPage::setBusy(bool busy)
{
    busy_ = busy;
    create_->setLoading(busy);
}

// Clears the error, drops the waiting timer and either resets the rating or schedules a new one.
// The old score stays for the meter, but scoredText_ still names the text it was given for, and
// that is how submit() notices that it is stale.
void CreateMasterPasswordPage::onPasswordChanged(const QString& text)
{
    setError({});
    debounce_.cancel();
    if (text.isEmpty()) {
        score_ = -1;
        scoredText_ = SecretCopy();
        ++generation_; // a rating still out belongs to an older text
    } else {
        // The meter keeps the last finished rating until the new one lands.
        // The timer and the request may be the last to hold this text (a
        // cancelled timer keeps its callback until its time): they wipe it.
        const QPointer<CreateMasterPasswordPage> self(this);
        // Each keystroke restarts the 300 ms wait, so a quick burst of typing leads to one
        // request. The callback tests self because it can fire after the page is gone.
        debounce_ = container_.scheduler().singleShot(300, [self, copy = SecretCopy(text)] {
            if (self)
                runDetached(self->evaluate(copy), self->container_.read(loggerProvider),
                            QStringLiteral("strength rating failed: "));
        });
    }
    refreshMeter();
}

// Rates one text and stores the score together with that text. The text is taken by value so that
// the coroutine owns it across the wait.
QCoro::Task<> CreateMasterPasswordPage::evaluate(SecretCopy text)
{
    const QPointer<CreateMasterPasswordPage> self(this);
    // Taking a new number makes every earlier request stale: if request 5 is waiting when request
    // 6 starts, the answer to 5 no longer matches and is dropped below.
    const int generation = ++generation_;
    // The local shared pointer keeps the service alive during the call, even if the page goes
    // away.
    std::shared_ptr<PasswordGeneratorService> service = container_.read(passwordGeneratorServiceProvider);
    int score = 0;
    try {
        QCoro::Task<int> call = service->evaluateScore(text.text());
        score = std::clamp(co_await call, 0, 4);
    } catch (...) {
        score = scoreFromLength(text.text().size());
    }
    // The pointer test has to come first, since generation_ is a member of the page.
    if (!self || self->generation_ != generation)
        co_return;
    self->score_ = score;
    // Score and text are stored together, as submit() trusts a score only for the text held beside
    // it.
    self->scoredText_ = std::move(text);
    self->refreshMeter();
}

// Entry point for the button and for Enter in the confirmation and hint fields. checking_ covers
// the wait for a rating, busy_ the dialog and the creation.
void CreateMasterPasswordPage::next()
{
    // A creation (or the rating it waits for) is already out: Enter sends nothing.
    if (busy_ || checking_)
        return;
    runDetached(submit(), container_.read(loggerProvider), QStringLiteral("vault creation failed: "));
}

// Checks length, strength, confirmation and hint in that order and stops at the first that fails,
// then confirms, creates the vault, stores the hint and routes on. The inputs are read once at the
// start, so later edits do not change what is created.
QCoro::Task<> CreateMasterPasswordPage::submit()
{
    const QPointer<CreateMasterPasswordPage> self(this);
    // Bound to a local so that the steps after a wait can reach the container without going
    // through a page that may be gone.
    rx::Container& container = container_;
    // The creation may outlive the inputs that wipe these texts.
    const SecretCopy password(pw1_->text());
    const SecretCopy confirm(pw2_->text());
    const QString hint = hint_->text().trimmed();

    if (password.text().size() < 12) {
        setError(pick(this, "Master password must be at least 12 characters", "主密码至少 12 位"));
        co_return;
    }
    // The rating judged must be this text's: a held score of an older text
    // (Enter within the debounce) is replaced by a rating of this one first.
    if (score_ < 0 || scoredText_.text() != password.text()) {
        // Without this the waiting timer could fire during the rating below, start a second
        // request and take over the generation.
        debounce_.cancel();
        checking_ = true;
        const int generation = ++generation_;
        std::shared_ptr<PasswordGeneratorService> service = container.read(passwordGeneratorServiceProvider);
        int score = 0;
        try {
            QCoro::Task<int> call = service->evaluateScore(password.text());
            score = std::clamp(co_await call, 0, 4);
        } catch (...) {
            score = scoreFromLength(password.text().size());
        }
        if (!self)
            co_return;
        // Cleared before any of the returns below; left set, it would make next() ignore every
        // later attempt.
        checking_ = false;
        // If typing started a newer rating during the wait, the page's score belongs to that one
        // and is left as it is. The check below uses the local score for the same reason.
        if (generation_ == generation) {
            score_ = score;
            scoredText_ = password;
            refreshMeter();
        }
        // Ends without a message, because the text that was judged is no longer the one in the
        // field.
        if (pw1_->text() != password.text())
            co_return; // typed on meanwhile: judged again on the next submit
        if (score < 2) {
            setError(pick(this,
                         "Master password is too weak — use 4+ unrelated words, or 14+ chars mixing "
                         "case/digits/symbols",
                         "主密码强度不够 — 建议 4 个以上不相关的词,或含大小写+数字+符号 14 位以上"));
            co_return;
        }
    } else if (score_ < 2) {
        setError(pick(this,
                     "Master password is too weak — use 4+ unrelated words, or 14+ chars mixing case/digits/symbols",
                     "主密码强度不够 — 建议 4 个以上不相关的词,或含大小写+数字+符号 14 位以上"));
        co_return;
    }
    if (confirm.text() != password.text()) {
        setError(pick(this, "The two passwords do not match", "两次输入的主密码不一致"));
        co_return;
    }
    // Compared without regard to case, so the password "Correct Horse" is found in the hint "like
    // correct horse 9". The length check has already ruled out an empty password, which every hint
    // would contain.
    if (!hint.isEmpty() && hint.toLower().contains(password.text().toLower())) {
        setError(pick(this, "The hint must not contain your master password", "提示不能包含主密码本身"));
        co_return;
    }

    ConfirmDialog::Options options;
    options.cancelLabel = pick(this, "Back", "返回");
    const QString message =
        pick(this,
            "Pelmora locks your data with your master password, and that key lives only on your device — we never "
            "upload it and keep no copy, so not even we can open your vault and no support team can reset it.\n\n"
            "After creation a Recovery Key is generated for you to print and store safely — if you ever forget the "
            "master password, it can reset it.",
            "岚匣用你的主密码给数据上锁,而这把钥匙只在你的设备上 —— 我们从不上传、也没有任何副本,连我们都打不开你的库,"
            "也没有客服能帮你重置。\n\n"
            "创建后会生成一串恢复密钥并引导你打印保存 —— 万一忘记主密码,凭它可以重设。请把它放在安全的地方。");
    // Set directly and not through setBusy(), so the button shows no loading state behind the
    // dialog.
    busy_ = true; // no second dialog while this one is open
    QCoro::Task<ConfirmAnswer> ask =
        ConfirmDialog::show(this, pick(this, "I’ve memorized it — create vault", "我已牢记,创建保险库"), message,
                            pick(this, "Your master password stays with you", "主密码只在你手里"), options);
    const ConfirmAnswer answer = co_await ask;
    if (!self)
        co_return;
    // Released before the answer is judged, so going back leaves the form usable. On confirmation
    // it is set again below with no wait in between.
    busy_ = false;
    if (answer != ConfirmAnswer::confirmed)
        co_return;

    setError({});
    setBusy(true);
    // Fetched before the wait, along with the logger, so the steps after it do not depend on the
    // page.
    AuthService& auth = container.notifier(authServiceProvider);
    const log::Logger logger = container.read(loggerProvider);
    // Keeps the follow-up steps outside the try block, so that trouble there is not reported as a
    // failed creation.
    bool created = false;
    try {
        QCoro::Task<void> create = auth.createVault(password.text());
        co_await create;
        created = true;
    } catch (...) {
        // The failure is put into words only while the page is there to show it; otherwise it is
        // dropped.
        if (self)
            self->setError(authFailureText(container, self, QStringLiteral("create"),
                                           pick(self, "Could not create vault. Please try again.", "创建失败,请重试。")));
    }
    if (created) {
        // The vault exists by now, so a hint that cannot be stored is logged and does not stop the
        // flow.
        if (!hint.isEmpty()) {
            try {
                std::shared_ptr<VaultInfoService> info = container.read(vaultInfoServiceProvider);
                QCoro::Task<void> store = info->setMasterPasswordHint(hint);
                co_await store;
            } catch (...) {
                logQuietFailure(logger, "password hint not stored: ", std::current_exception());
            }
        }
        // Set even when the page is gone, since the vault was created all the same. They come
        // before the routing, because the page's destructor reads the unlocked state to choose the
        // window layout.
        container.set(isUnlockedProvider, true);
        container.set(hasVaultProvider, true);
        container.set(hasAccountProvider, true);
        if (self)
            routerGo(container, QStringLiteral("/welcome/kit"));
    }
    // Tested once more because the page may have been removed by the waits or the routing. After a
    // failed creation this makes the button usable again.
    if (self)
        self->setBusy(false);
}

} // namespace pelmora::ui
