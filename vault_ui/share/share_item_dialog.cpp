/*
 * Builds the dialog that seals one item into an expiring envelope and then shows the envelope with
 * its key. A row of chips holds the lifetime, generate() passes the item id and that lifetime in
 * seconds to the share service, and showResult() fills a widget that was empty and hidden until
 * then. Envelope and key stay in members of the card, and copying and saving read those members,
 * not the fields on screen. The card can go away while a coroutine waits, so generate() and
 * saveFile() check a QPointer to it before they touch it again.
 */
#include "vault_ui/share/share_item_dialog.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/sharing/item_share_service.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/failure_of.h"
#include "platform/rx/rx.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/share/share_frame.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/save_file.h"
#include "vault_ui/utils/sensitive_copy.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <exception>

namespace pelmora::ui {

namespace {

using Ttl = ShareItemDialog::Ttl;
// The order here is the order of the chips from left to right. The loops and the width sum in
// TtlChips count to four by hand, so another lifetime needs changes there as well as in ttlLabel()
// and secondsOf().
constexpr Ttl kTtls[] = {Ttl::min15, Ttl::h1, Ttl::h24, Ttl::d7};

QString ttlLabel(const QWidget* w, Ttl ttl)
{
    switch (ttl) {
    case Ttl::min15: return pick(w, QStringLiteral("15 minutes"), QStringLiteral("15 分钟"));
    case Ttl::h1: return pick(w, QStringLiteral("1 hour"), QStringLiteral("1 小时"));
    case Ttl::h24: return pick(w, QStringLiteral("24 hours"), QStringLiteral("24 小时"));
    case Ttl::d7: return pick(w, QStringLiteral("7 days"), QStringLiteral("7 天"));
    }
    // Reached just for a value outside the enum. The switch has no default, so a compiler can warn
    // when a new lifetime lacks a label.
    return {};
}

// The lifetime chips: four in a row, the chosen one edged more strongly.
struct TtlChipMetrics {
    int height = 32;
    qreal gap = 8;
    qreal radius = kRadius2xl;
    qreal line = 0.5;
    qreal chosenLine = 1;
};
constexpr TtlChipMetrics kTtlChip{};

// The four lifetime chips in one row; the chosen one drawn selected.
class TtlChips : public ThemedWidget {
public:
    // Called with the lifetime under the pointer. The row does not change its own value: the owner
    // sets it and asks for a repaint. May be unset, in which case clicks do nothing.
    std::function<void(Ttl)> onPick;
    Ttl value = Ttl::h1;
    // Set by the card while an envelope is being made, so that the lifetime shown stays the one
    // that was asked for.
    bool busy = false;

    TtlChips(QWidget* parent) : ThemedWidget(parent)
    {
        setFixedHeight(kTtlChip.height);
        setCursor(Qt::PointingHandCursor);
    }
    // Shares the width left after three gaps between four chips. At a width of 424 a chip gets
    // (424 - 24) / 4 = 100, so chip 1 starts at 108 and, after the inset, spans 108.5 to 207.5.
    // The half pixel on every side leaves room for the outer half of the 1 pixel line around the
    // chosen chip. Painting and hit testing both use this rectangle, so they cannot drift apart.
    QRectF chipRect(int i) const
    {
        const qreal gap = kTtlChip.gap;
        const qreal w = (width() - 3 * gap) / 4;
        return QRectF(i * (w + gap), 0, w, height()).adjusted(0.5, 0.5, -0.5, -0.5);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(ZavixTextStyles::label().font());
        for (int i = 0; i < 4; ++i) {
            const bool on = kTtls[i] == value;
            QPainterPath path;
            path.addRoundedRect(chipRect(i), kTtlChip.radius, kTtlChip.radius);
            paintOutlinedPath(p, path, on ? scheme().selection : scheme().fill, on ? scheme().accent : scheme().border,
                              on ? kTtlChip.chosenLine : kTtlChip.line);
            p.setPen(on ? scheme().accent : scheme().text);
            p.drawText(chipRect(i), Qt::AlignCenter, ttlLabel(this, kTtls[i]));
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (busy)
            return;
        // The place of the release decides, and a release in the gap between two chips picks
        // nothing.
        for (int i = 0; i < 4; ++i) {
            if (chipRect(i).contains(e->position()) && onPick)
                onPick(kTtls[i]);
        }
    }
};

class ShareItemCard : public ShareCard {
public:
    // The container is kept by reference and must outlive the card. The column is built in its
    // final order at once: the error label and the result widget wait hidden in their places, and
    // a hidden widget takes no height in the layout.
    ShareItemCard(QWidget* context, rx::Container& container, QString itemId, QString title)
        : ShareCard(pick(context, QStringLiteral("Share item"), QStringLiteral("分享条目")),
                    pick(context, QStringLiteral("Cancel"), QStringLiteral("取消"))),
          container_(container), context_(context), itemId_(std::move(itemId)), title_(std::move(title))
    {
        setObjectName(QStringLiteral("shareItemCard"));
        QVBoxLayout* b = body();
        b->addWidget(new HintCard(
            ZavixIcons::alert, HintTone::warning, title_,
            pick(context_,
                 "The envelope and key must travel through two different channels (e.g. email + "
                 "Signal). Sending both on the same channel is equivalent to sharing the password in "
                 "plain text.",
                 "envelope 文件与密钥必须经两个不同渠道分发(例如邮件 + Signal)。同一渠道发出等同于明文分享密码。"),
            this));
        b->addSpacing(kSpace16);
        b->addWidget(new ZavixLabel(pick(context_, "Valid for", "有效期"), ZavixTextStyles::caption(),
                                    ZavixColorRole::textSecondary, this));
        b->addSpacing(kSpace8);
        chips_ = new TtlChips(this);
        chips_->setObjectName(QStringLiteral("shareTtlChips"));
        // Stores the choice that ttl() later reads, then repaints, since value is a plain field
        // that triggers no update itself.
        chips_->onPick = [this](Ttl t) {
            chips_->value = t;
            chips_->update();
        };
        b->addWidget(chips_);
        b->addSpacing(kSpace16);
        ZavixButton::Options primary;
        primary.fullWidth = true;
        generate_ = new ZavixButton(
            pick(context_, "Generate envelope", "生成 envelope"), [this] { detach(generate()); }, primary, this);
        generate_->setObjectName(QStringLiteral("shareGenerate"));
        b->addWidget(generate_);
        error_ = new ZavixLabel(QString(), ZavixTextStyles::caption(), ZavixColorRole::danger, this);
        error_->setObjectName(QStringLiteral("shareError"));
        error_->hide();
        b->addSpacing(kSpace8);
        b->addWidget(error_);
        result_ = new QWidget(this);
        result_->hide();
        b->addWidget(result_);
    }

    Ttl ttl() const { return chips_->value; }

private:
    // A button's work runs with nobody awaiting it; what it does not report
    // itself is logged.
    void detach(QCoro::Task<> task)
    {
        runDetached(std::move(task), container_.read(loggerProvider), QStringLiteral("Share: "));
    }

    QCoro::Task<void> generate()
    {
        // busy_ is set before the first wait, so a second click during the work ends here and no
        // second envelope is requested.
        if (busy_)
            co_return;
        // The dialog can be closed while the service works. This pointer lives in the coroutine's
        // own frame and turns null with the card, so it can be tested when the members can no
        // longer be read.
        QPointer<ShareItemCard> self(this);
        busy_ = true;
        chips_->busy = true;
        generate_->setLoading(true);
        error_->hide();
        // The shared pointer held here keeps the service alive across the wait.
        const std::shared_ptr<ItemShareService> service = container_.read(itemShareServiceProvider);
        std::optional<ShareEnvelopeOutcome> outcome;
        // An exception comes back as a value instead of leaving the coroutine, so the lines that
        // end the busy state run after a failure too. The outcome is read only when there is no
        // failure.
        const std::exception_ptr failure = co_await async::failureOf(
            [&] { return service->createEnvelope(itemId_, ShareItemDialog::secondsOf(ttl())); }, outcome);
        if (!self)
            co_return;
        busy_ = false;
        chips_->busy = false;
        generate_->setLoading(false);
        if (failure) {
            error_->setText(friendlyError(failure, ErrorContext::share));
            error_->show();
        } else {
            // Both members must be set before showResult(), which copies them into its fields.
            envelope_ = outcome->envelope;
            key_ = outcome->shareKey;
            showResult();
        }
        // Either an error line or the whole result has appeared, and the card's height has to
        // follow.
        refit();
    }

    void showResult()
    {
        // With the button gone, generate() cannot be started again after a success. This function
        // relies on that, because result_ can take just one layout.
        generate_->hide();
        auto* col = new QVBoxLayout(result_);
        col->setContentsMargins(kNoMargins);
        col->setSpacing(kSpace0);
        col->addWidget(new ZavixLabel(pick(context_, "Envelope (send to recipient)", "Envelope(发送给接收方)"),
                                      ZavixTextStyles::caption(), ZavixColorRole::textSecondary, result_));
        col->addSpacing(kSpace6);
        ZavixInputOptions env;
        env.initialValue = envelope_;
        env.readOnly = true;
        env.monospace = true;
        env.maxLines = 6;
        env.minLines = 3;
        auto* envField = new ZavixInput(env, result_);
        envField->setObjectName(QStringLiteral("shareEnvelope"));
        col->addWidget(envField);
        col->addSpacing(kSpace8);
        auto* row = new QHBoxLayout;
        row->setSpacing(kSpace8);
        ZavixButton::Options secondary;
        secondary.variant = ZavixButtonVariant::secondary;
        secondary.fullWidth = true;
        auto* copyEnv = new ZavixButton(
            pick(context_, "Copy envelope", "复制 envelope"),
            [this] {
                // Reads envelope_ at the time of the click, whatever the text field shows.
                detach(
                    copySensitiveWithToast(context_, container_, pick(context_, "share link", "分享链接"), envelope_));
            },
            secondary, result_);
        copyEnv->setObjectName(QStringLiteral("shareCopyEnvelope"));
        auto* save = new ZavixButton(
            pick(context_, "Save as .qzshare file", "保存为 .qzshare 文件"), [this] { detach(saveFile()); }, secondary,
            result_);
        save->setObjectName(QStringLiteral("shareSave"));
        row->addWidget(copyEnv, 1);
        row->addWidget(save, 1);
        col->addLayout(row);
        col->addSpacing(kSpace16);
        col->addWidget(new ZavixLabel(pick(context_, "Key (send via a separate channel)", "密钥(单独通道发送)"),
                                      ZavixTextStyles::caption(), ZavixColorRole::textSecondary, result_));
        col->addSpacing(kSpace6);
        // The key opens the envelope: masked until the user asks to see it.
        ZavixInputOptions keyOpts;
        keyOpts.initialValue = key_;
        keyOpts.readOnly = true;
        keyOpts.monospace = true;
        keyOpts.obscure = true;
        keyOpts.revealable = true;
        keyOpts.revealName = pick(context_, "Show", "显示");
        keyOpts.concealName = pick(context_, "Hide", "隐藏");
        auto* keyField = new ZavixInput(keyOpts, result_);
        keyField->setObjectName(QStringLiteral("shareKey"));
        keyField->revealButton()->setObjectName(QStringLiteral("shareKeyReveal"));
        col->addWidget(keyField);
        col->addSpacing(kSpace8);
        auto* copyKey = new ZavixButton(
            pick(context_, "Copy key", "复制密钥"),
            [this] {
                // Copies the key itself, so it works while the field is still masked.
                detach(
                    copySensitiveWithToast(context_, container_, pick(context_, "decryption key", "解密密钥"), key_));
            },
            secondary, result_);
        copyKey->setObjectName(QStringLiteral("shareCopyKey"));
        col->addWidget(copyKey);
        result_->show();
    }

    QCoro::Task<void> saveFile()
    {
        // Empty until an envelope has been made, and then there is nothing to write.
        if (envelope_.isEmpty())
            co_return;
        QPointer<ShareItemCard> self(this);
        // The toasts below belong to the context widget, which can go away independently of the
        // card, so it is watched separately.
        QPointer<QWidget> ctx = context_;
        // The time comes from the container's scheduler and not straight from the system clock, so
        // whoever sets up the container controls it.
        const QString name = ShareItemDialog::suggestedFileName(title_, container_.scheduler().nowMs());
        std::optional<SaveResult> saved;
        const std::exception_ptr failure = co_await async::failureOf([&] {
            return saveText(this, container_, name, envelope_,
                            {AcceptedTypeGroup{QStringLiteral("Pelmora Share"), {QStringLiteral("qzshare")}}});
        }, saved);
        if (!self || !ctx)
            co_return;
        if (failure) {
            ToastOptions danger;
            danger.tone = ToastTone::danger;
            danger.icon = ZavixIcons::alert;
            ToastManager::show(ctx, friendlyError(failure, ErrorContext::share, ctx), danger);
            co_return;
        }
        // The toast needs both a saved result and a path to name. Any other outcome without a
        // failure ends silently.
        if (saved->kind == SaveResultKind::saved && saved->path)
            ToastManager::show(ctx, pick(ctx, QStringLiteral("Saved to %1"), QStringLiteral("已保存到 %1")).arg(*saved->path));
    }

    rx::Container& container_;
    // Not owned by the card; turns null when the widget is destroyed.
    QPointer<QWidget> context_;
    QString itemId_;
    QString title_;
    TtlChips* chips_;
    ZavixButton* generate_;
    ZavixLabel* error_;
    QWidget* result_;
    bool busy_ = false;
    // This and key_ stay empty until generate() succeeds, and both are then set together.
    QString envelope_;
    QString key_;
};

} // namespace

// Turns a lifetime into the seconds the service expects, for example 7 * 24 * 3600 = 604800 for
// seven days. A value outside the enum falls back to one hour, the same lifetime the chips start
// with.
qint64 ShareItemDialog::secondsOf(Ttl ttl)
{
    switch (ttl) {
    case Ttl::min15: return 900;
    case Ttl::h1: return 3600;
    case Ttl::h24: return 86400;
    case Ttl::d7: return 604800;
    }
    return 3600;
}

QString ShareItemDialog::suggestedFileName(const QString& title, qint64 nowMs)
{
    QString base = title;
    // Slashes, dots and spaces are replaced too, so a title cannot add a folder or an extension to
    // the name. "Bank / home" at 5000 ms becomes "Bank_home-5000.qzshare". A title with no allowed
    // character shrinks to a single "_", and an empty one leaves the name starting with "-".
    base.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]+")), QStringLiteral("_"));
    return base + QLatin1Char('-') + QString::number(nowMs) + QStringLiteral(".qzshare");
}

QCoro::Task<void> ShareItemDialog::show(QWidget* context, rx::Container& container, QString itemId, QString title)
{
    // The card is created without a parent; present() hands it to the overlay layer as its
    // content.
    auto* card = new ShareItemCard(context, container, std::move(itemId), std::move(title));
    // The task is held in a named local, so it lives in this coroutine's frame until the wait is
    // over.
    QCoro::Task<void> shown = ShareCard::present(context, card);
    co_await shown;
}

} // namespace pelmora::ui
