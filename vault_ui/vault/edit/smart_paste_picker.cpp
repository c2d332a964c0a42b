/*
 * Settles which parsed account group fills the form. No group or a single one is answered at once;
 * for more, the coroutine opens a chooser and waits on a completer that the chooser's callback
 * completes. The chooser builds one body of tiles and puts it in a bottom sheet on the mobile
 * layout, otherwise in a dialog. A tap only records its group and closes the form; the answer is
 * given from the close handler, so a choice, Cancel and a dismissal share one route.
 */
#include "vault_ui/vault/edit/smart_paste_picker.h"

#include "vault_ui/common/layout_mode.h"
#include "vault_ui/common/mobile_sheet.h"
#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/l10n/app_localizations.h"

#include "design_system/tokens/radius_tokens.h"
#include "platform/async/completer.h"

#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/components/zavix_label.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

constexpr int kTileMaxWidth = 380;
constexpr qreal kFocusRing = 1.5;

// One group: its name, the user under it when both are there, a chevron.
class SmartPasteGroupTile : public ZavixInteractive {
public:
    SmartPasteGroupTile(const SmartPastePrefill& group, std::function<void()> onTap, QWidget* parent)
        : ZavixInteractive(ZavixInteraction{true, true, true}, parent), onTap_(std::move(onTap))
    {
        const QString title = group.title.value_or(QString());
        const QString user = group.username.value_or(QString());
        // A group without a title shows its user as the first line and leaves the second empty, so
        // the user is not shown twice: title "Mail" with user "ann" gives two lines, "ann" alone
        // gives one. The height and the accessible name below depend on this split.
        first_ = !title.isEmpty() ? title : user;
        if (!title.isEmpty())
            second_ = user;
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
        p.drawRoundedRect(QRectF(rect()), kRadiusMd, kRadiusMd);
        if (hasFocusRing())
            paintOutlinedRoundedRect(p, QRectF(rect()), kRadiusMd, Qt::NoBrush, scheme().accent, kFocusRing);
        const qreal x = 14;
        // Leaves room for the chevron: in a tile 380 wide the text runs from 14 to 344, and the
        // icon's box starts at 352.
        const qreal w = width() - x - 36;
        const QFont firstFont = ZavixTextStyle{ZavixTextSize::body, 600}.font();
        const QFont secondFont = ZavixTextStyle{ZavixTextSize::caption, 400}.font();
        const QFontMetricsF fm(firstFont);
        const QFontMetricsF sm(secondFont);
        const qreal total = second_.isEmpty() ? fm.height() : fm.height() + 2 + sm.height();
        // Centres the lines as one block, including the gap of 2 between them. With line heights
        // of 18 and 15 the block is 35, so in a tile 56 high it starts at 10.5.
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

// Returns while the form is still open; `onDone` is called later. The closures below outlive this
// call, so what they share sits behind shared pointers and each tile keeps its own copy of its
// group.
QWidget* openSmartPasteChooser(QWidget* context, const QList<SmartPastePrefill>& groups,
                              std::function<void(std::optional<SmartPastePrefill>)> onDone)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    // One answer: the first of a tap, Cancel, a dismissal or the chooser going away.
    auto done = std::make_shared<std::function<void(std::optional<SmartPastePrefill>)>>(std::move(onDone));
    // Copies of this closure share one `done`, so whichever copy runs first uses up the callback
    // for all of them.
    auto finish = [done](std::optional<SmartPastePrefill> group) {
        if (!*done)
            return;
        // Emptied before the call, so that an answer arriving while the callback runs finds
        // nothing left to call. The explicit null is needed because a moved-from std::function is
        // not guaranteed to be empty.
        auto callback = std::move(*done);
        *done = nullptr;
        callback(std::move(group));
    };
    const bool asSheet = layoutModeOf(context) == LayoutMode::mobile;
    const QString title = pick(l10n, QStringLiteral("Multiple accounts detected — fill which one first?"),
                               QStringLiteral("识别到多组账号 — 先填哪一组?"));
    const QString cancelText = pick(l10n, QStringLiteral("Cancel"), QStringLiteral("取消"));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(kNoMargins);
    column->setSpacing(kSpace8);
    ZavixTextStyle lineStyle;
    lineStyle.size = 12;
    auto* line = new ZavixLabel(pick(l10n, QStringLiteral("One at a time — save it, then Smart Paste again for the next."),
                                     QStringLiteral("一次填一组;存完再点智能粘贴,继续下一组。")),
                                lineStyle, ZavixColorRole::textSecondary, body);
    column->addWidget(line);
    column->addSpacing(kSpace4);

    // Closes whichever form is open; the tapped group is answered once it has closed.
    auto closeChooser = std::make_shared<std::function<void()>>();
    // Both start empty: `chosen` until a tile is tapped, `closeChooser` until the sheet or dialog
    // exists to be closed.
    auto chosen = std::make_shared<std::optional<SmartPastePrefill>>();
    QList<QWidget*> tiles;
    for (const SmartPastePrefill& group : groups) {
        auto* tile = new SmartPasteGroupTile(
            group,
            [closeChooser, chosen, group] {
                // The first tap stands: a second one while the form is closing must not replace
                // the group already recorded.
                if (*chosen || !*closeChooser)
                    return;
                *chosen = group;
                (*closeChooser)();
            },
            body);
        column->addWidget(tile);
        tiles.append(tile);
    }
    // Runs when the form has closed. After Cancel or a dismissal `chosen` is still empty, so the
    // answer is no group.
    auto takeChosen = [finish, chosen] {
        std::optional<SmartPastePrefill> picked = std::move(*chosen);
        // Moving out of an optional leaves it engaged, so it is emptied explicitly.
        chosen->reset();
        finish(std::move(picked));
    };

    if (asSheet) {
        // Phone layout: a bottom sheet whose tiles span its width.
        for (QWidget* tile : tiles)
            tile->setMaximumWidth(QWIDGETSIZE_MAX);
        column->setContentsMargins(kSpace20, kSpace0, kSpace20, kSpace8);
        column->addSpacing(kSpace4);
        auto* cancel = new ZavixButton(
            cancelText, [closeChooser] { (*closeChooser)(); },
            ZavixButtonOptions{.variant = ZavixButtonVariant::ghost, .size = ZavixButtonSize::md, .fullWidth = true},
            body);
        column->addWidget(cancel);
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("smartPasteChooserSheet"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        if (const Theme* theme = Theme::of(context))
            scroll->verticalScrollBar()->setStyle(theme->style());
        body->setLocale(context->locale());
        scroll->setWidget(body);
        // QScrollArea::setWidget turns background filling on for its widget, so switching it off
        // only works after that call.
        body->setAutoFillBackground(false);
        // Measured once the tiles, margins and Cancel button are in place, since all of them count
        // towards the size hint.
        scroll->setMinimumHeight(body->sizeHint().height());
        auto* sheet = new MobileSheet(title, scroll, 0.85);
        sheet->setAccessibleName(title);
        // The layer is known only once the sheet is open, so `closeChooser` gets its target after
        // this call. The QPointer turns a late call into a no-op.
        const QPointer<OverlayLayer> layer = openBottomSheet(context, sheet, takeChosen, kMobileSheetMetrics.modalHeightFactor);
        *closeChooser = [layer] {
            if (layer)
                layer->close();
        };
        return sheet;
    }

    SettingsDialog* dialog = SettingsDialog::open(context, title, body, kTileMaxWidth, true);
    // As with the sheet, the target is set after opening. The isClosing() test keeps a Cancel
    // press during the closing from starting a second close.
    const QPointer<SettingsDialog> guard(dialog);
    *closeChooser = [guard] {
        if (guard && !guard->isClosing())
            guard->close();
    };
    dialog->addButton(cancelText, false, [closeChooser] { (*closeChooser)(); });
    // An ordinary close answers here, and the later destroyed handler then finds the callback
    // already used up. The order matters: if that handler came first, a tapped group would be
    // lost.
    QObject::connect(dialog, &SettingsDialog::closed, dialog, takeChosen);
    // Torn down unanswered (the window went): answer after the teardown.
    QObject::connect(dialog, &QObject::destroyed, QCoreApplication::instance(), [finish] {
        // The application object receives the queued call because the dialog is already being
        // destroyed and could not get it.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [finish] { finish(std::nullopt); }, Qt::QueuedConnection);
    });
    return dialog;
}

void wipeSmartPasteGroups(QList<SmartPastePrefill>& groups)
{
    // Wiping has to come first, as clear() leaves no entries to reach.
    for (SmartPastePrefill& group : groups)
        group.wipe();
    groups.clear();
}

// The list is taken by value because the coroutine suspends while the chooser is open, and a
// reference could outlive the caller's list.
QCoro::Task<std::optional<SmartPastePrefill>> pickSmartPasteGroup(QWidget* context, QList<SmartPastePrefill> groups)
{
    if (groups.isEmpty())
        co_return std::nullopt;
    if (groups.size() == 1) {
        std::optional<SmartPastePrefill> only = groups.first();
        co_return only;
    }
    // Stays pending until the chooser's callback completes it, with an empty value when nothing
    // was chosen.
    async::Completer<std::optional<SmartPastePrefill>> answer;
    openSmartPasteChooser(context, groups, [answer](std::optional<SmartPastePrefill> group) {
        answer.complete(std::move(group));
    });
    std::optional<SmartPastePrefill> picked = co_await answer;
    // Covers only this coroutine's list; the caller wipes its own list and the returned group.
    for (SmartPastePrefill& group : groups)
        group.wipe();
    co_return picked;
}

} // namespace pelmora::ui
