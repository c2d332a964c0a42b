/*
 * Lets the user choose one of several account groups found in pasted text. pickSmartPasteGroup
 * answers at once for none or one; for more it opens the chooser and awaits its callback. In the
 * chooser a tapped tile only records its group and closes the dialog, and the dialog's closed
 * signal then delivers the answer. If the dialog is destroyed without that, a queued call answers
 * with nothing. The closures share their state through shared pointers, since they outlive the
 * function that builds them.
 */
#include "vault_ui/vault/edit/smart_paste_picker.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/settings_dialog.h"

#include "platform/async/completer.h"

#include "design_system/components/zavix_interactive.h"
#include "design_system/components/zavix_label.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

// Serves as both the widest a tile may grow and the width passed to the dialog.
constexpr int kTileMaxWidth = 380;

// One group: its name, the user under it when both are there, a chevron.
class SmartPasteGroupTile : public ZavixInteractive {
public:
    SmartPasteGroupTile(const SmartPastePrefill& group, std::function<void()> onTap, QWidget* parent)
        : ZavixInteractive(ZavixInteraction{true, true, true}, parent), onTap_(std::move(onTap))
    {
        const QString title = group.title.value_or(QString());
        const QString user = group.username.value_or(QString());
        // Without a title the user name moves up to the first line and the second stays empty, so
        // it is not shown twice.
        first_ = !title.isEmpty() ? title : user;
        if (!title.isEmpty())
            second_ = user;
        // The height follows the number of lines, which is why both are settled first: 44 for one,
        // 56 for two.
        setFixedHeight(second_.isEmpty() ? 44 : 56);
        setMaximumWidth(kTileMaxWidth);
        setObjectName(QStringLiteral("smartPasteGroup"));
        setAccessibleName(second_.isEmpty() ? first_ : first_ + QStringLiteral(", ") + second_);
    }

    const QString& firstLine() const { return first_; }
    const QString& secondLine() const { return second_; }

protected:
    void activate() override
    {
        if (onTap_)
            onTap_();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isHovered() || isPressed() ? scheme().hover : scheme().fill);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        // The ring is drawn over the fill. Its inset is half the 1.5 pen width, which keeps the
        // stroke inside the tile.
        if (hasFocusRing()) {
            p.setPen(QPen(scheme().accent, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
        }
        const qreal x = 14;
        // Leaves 14 on the left and 36 on the right for the chevron. A 380 wide tile gives the
        // text 330, ending at 344, and the icon box starts at 352.
        const qreal w = width() - x - 36;
        const QFont firstFont = ZavixTextStyle{13, 600}.font();
        const QFont secondFont = ZavixTextStyle{12, 400}.font();
        const QFontMetricsF fm(firstFont);
        const QFontMetricsF sm(secondFont);
        // The lines are centred as one block with a gap of 2. With font heights of 16 and 15 the
        // block is 33 high, so in a tile of 56 it starts at 11.5.
        const qreal total = second_.isEmpty() ? fm.height() : fm.height() + 2 + sm.height();
        const qreal top = (height() - total) / 2;
        p.setFont(firstFont);
        p.setPen(scheme().text);
        p.drawText(QRectF(x, top, w, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(first_, Qt::ElideRight, w));
        if (!second_.isEmpty()) {
            p.setFont(secondFont);
            p.setPen(scheme().textSecondary);
            p.drawText(QRectF(x, top + fm.height() + 2, w, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       sm.elidedText(second_, Qt::ElideRight, w));
        }
        paintIcon(p, QRectF(width() - 28, (height() - 16) / 2.0, 16, 16), ZavixIcons::chevronRight, 14,
                  scheme().textTertiary);
    }

private:
    QString first_;
    QString second_;
    std::function<void()> onTap_;
};

} // namespace

// Returns as soon as the dialog is open; the answer comes later through onDone, empty when no
// group was tapped.
SettingsDialog* openSmartPasteChooser(QWidget* context, const QList<SmartPastePrefill>& groups,
                                      std::function<void(std::optional<SmartPastePrefill>)> onDone)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    // One answer: the first of a tap, Cancel, a dismissal or the dialog going away.
    auto done = std::make_shared<std::function<void(std::optional<SmartPastePrefill>)>>(std::move(onDone));
    auto finish = [done](std::optional<SmartPastePrefill> group) {
        if (!*done)
            return;
        // The callback is moved out and the shared slot cleared before the call, so a second
        // finish, even one made from inside the callback, finds nothing to run.
        auto callback = std::move(*done);
        *done = nullptr;
        callback(std::move(group));
    };

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    ZavixTextStyle lineStyle;
    lineStyle.size = 12;
    auto* line = new ZavixLabel(pick(l10n, QStringLiteral("One at a time — save it, then Smart Paste again for the next."),
                                     QStringLiteral("一次填一组;存完再点智能粘贴,继续下一组。")),
                                lineStyle, ZavixColorRole::textSecondary, body);
    column->addWidget(line);
    column->addSpacing(4);

    // The tiles are built before the dialog exists, so they reach it through this shared holder,
    // filled in after open(). The QPointer turns null when the dialog is deleted.
    auto holder = std::make_shared<QPointer<SettingsDialog>>();
    // The tapped group, answered when the dialog has closed.
    auto chosen = std::make_shared<std::optional<SmartPastePrefill>>();
    for (const SmartPastePrefill& group : groups) {
        auto* tile = new SmartPasteGroupTile(
            group,
            [holder, chosen, group] {
                // Once the dialog is closing, a further tap must not replace the group already
                // chosen.
                if (!*holder || (*holder)->isClosing())
                    return;
                *chosen = group;
                (*holder)->close();
            },
            body);
        column->addWidget(tile);
    }
    SettingsDialog* dialog = SettingsDialog::open(
        context, pick(l10n, QStringLiteral("Multiple accounts detected — fill which one first?"),
                      QStringLiteral("识别到多组账号 — 先填哪一组?")),
        body, kTileMaxWidth, true);
    *holder = dialog;
    dialog->addButton(pick(l10n, QStringLiteral("Cancel"), QStringLiteral("取消")), false, [holder] {
        if (*holder)
            (*holder)->close();
    });
    // Runs for a tap and for Cancel alike; chosen is still empty after Cancel, so the answer is
    // too.
    QObject::connect(dialog, &SettingsDialog::closed, dialog, [finish, chosen] {
        std::optional<SmartPastePrefill> picked = std::move(*chosen);
        // Moving from an optional leaves it holding a moved-from value, so it has to be emptied
        // explicitly.
        chosen->reset();
        finish(std::move(picked));
    });
    // Torn down unanswered (the window went): answer after the teardown.
    QObject::connect(dialog, &QObject::destroyed, QCoreApplication::instance(), [finish] {
        // The application object is the receiver because the dialog is already being destroyed.
        // The queued call runs from the event loop, and after a normal close finish has nothing
        // left to do.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [finish] { finish(std::nullopt); }, Qt::QueuedConnection);
    });
    return dialog;
}

// The list is taken by value so that the coroutine owns it across the wait.
QCoro::Task<std::optional<SmartPastePrefill>> pickSmartPasteGroup(QWidget* context, QList<SmartPastePrefill> groups)
{
    if (groups.isEmpty())
        co_return std::nullopt;
    if (groups.size() == 1) {
        std::optional<SmartPastePrefill> only = groups.first();
        co_return only;
    }
    async::Completer<std::optional<SmartPastePrefill>> answer;
    openSmartPasteChooser(context, groups, [answer](std::optional<SmartPastePrefill> group) {
        answer.complete(std::move(group));
    });
    std::optional<SmartPastePrefill> picked = co_await answer;
    // Reached after a cancel as well as after a pick, since the chooser answers in both cases. The
    // wipe has to wait until the answer is in.
    for (SmartPastePrefill& group : groups)
        group.wipe();
    co_return picked;
}

} // namespace pelmora::ui
