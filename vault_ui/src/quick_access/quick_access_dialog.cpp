/*
 * Shows a keyboard-driven search panel over the vault, or a master password prompt while it is
 * locked. A layer widget hosts one card, sizes it and completes the waiting show() call when it
 * closes or is destroyed. The card rebuilds its children when the unlock state flips; typing,
 * arrow keys, hover and provider changes go through refresh(), which recomputes the rows and the
 * detail pane. A query starting with a slash lists commands that act on the last active item.
 * Actions are coroutines, so they keep copies of what they need and check that the card still
 * exists after a wait.
 */
#include "vault_ui/quick_access/quick_access_dialog.h"

#include "app_core/services/auth_service.h"
#include "app_core/services/auth_state.h"
#include "app_core/services/quick_access_providers.h"
#include "app_core/services/service_providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/vault_service.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/overlay_host.h"
#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_search_bar.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/themed_widget.h"
#include "design_system/tokens/overlay_tokens.h"
#include "platform/async/completer.h"
#include "platform/rx/rx.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/quick_access/qa_commands.h"
#include "vault_ui/quick_access/qa_suggestions.h"
#include "vault_ui/shell/sidebar_rows.h"
#include "vault_ui/utils/sensitive_copy.h"
#include "vault_ui/vault/share/share_item_dialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <exception>
#include <memory>

namespace pelmora::ui {

namespace {

constexpr int kOpenWidth = 780;
constexpr int kOpenHeight = 520;
constexpr int kLockedWidth = 560;
constexpr int kLockedHeight = 340;
constexpr qreal kRadius = 16;
constexpr int kBarHeight = 60;
constexpr int kFooterHeight = 36;
constexpr int kLeftWidth = 300;
constexpr int kRowHeight = 48;
constexpr int kHeaderRowHeight = 28;

// Fills a rounded rectangle with one colour and no outline; serves the active row and the icon
// tiles.
void fadeOnly(QPainter& p, const QRectF& r, const QColor& c, qreal radius = 8)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, c);
}

// ---- One list that draws either the results or the commands.
struct QaRow {
    QString title;
    QString subtitle;
    // Right-aligned text, used for a command's slash name. Painting also reads it as the row type:
    // when it is empty, the icon gets a tinted tile.
    QString trailing;
    std::optional<ZavixIcons> icon;
    bool danger = false;
    bool header = false;
};

// Rows and items are counted separately: row indices cover all of rows_, item indices skip
// headers. The active index and both callbacks use item indices, so the owner can index its
// results or commands directly. With a header followed by A and B, A is row 1 but item 0. The list
// doesn't change the selection itself; the owner reacts to a callback and hands back a new active
// index through setRows().
class QaRowList : public ThemedWidget {
public:
    std::function<void(int)> onHover;
    std::function<void(int)> onClick;

    // Replaces the content and scrolls by the least amount that shows the active row. Example: ten
    // plain rows in a 422 pixel high list with item 9 active give a row top of 4 + 9 * 48 = 436
    // and a bottom of 484, so scroll_ goes from 0 to 484 - 422 = 62. The limit is 488 - 422 = 66,
    // so the clamp leaves it alone.
    void setRows(std::vector<QaRow> rows, int active, QString empty)
    {
        rows_ = std::move(rows);
        active_ = active;
        empty_ = std::move(empty);
        // Keep the active row in view.
        const int y = rowTop(rowOf(active_));
        if (y < scroll_)
            scroll_ = y;
        else if (y + kRowHeight > scroll_ + height())
            scroll_ = y + kRowHeight - height();
        // The inner max stops the upper bound from going negative when the content is shorter than
        // the widget; std::clamp needs low <= high.
        scroll_ = std::clamp(scroll_, 0, std::max(0, contentHeight() - height()));
        update();
    }
    int activeIndex() const { return active_; }

protected:
    // Paints in content coordinates: the translation by scroll_ lets rows use the same tops as the
    // hit test. The item counter skips headers, so it can be compared with active_.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (rows_.empty()) {
            const ZavixTextStyle st = ZavixTextStyles::body();
            p.setFont(st.font());
            p.setPen(scheme().textSecondary);
            p.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignCenter | Qt::TextWordWrap, empty_);
            return;
        }
        p.translate(0, -scroll_);
        int item = 0;
        for (int i = 0; i < int(rows_.size()); ++i) {
            const QaRow& row = rows_[size_t(i)];
            const QRect r(8, rowTop(i), width() - 16, row.header ? kHeaderRowHeight : kRowHeight);
            if (row.header) {
                const ZavixTextStyle st = ZavixTextStyles::caption();
                p.setFont(st.font());
                p.setPen(scheme().textSecondary);
                p.drawText(r.adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                           p.fontMetrics().elidedText(row.title, Qt::ElideRight, r.width() - 20));
                continue;
            }
            if (item == active_)
                fadeOnly(p, r, scheme().selection);
            const QColor fg = row.danger ? scheme().danger : scheme().text;
            int x = r.left() + 10;
            if (row.icon) {
                // Items get a tinted tile; commands a plain glyph.
                const bool tile = row.trailing.isEmpty();
                const qreal size = tile ? 28 : 18;
                const QRectF box(x, r.center().y() - size / 2 + 1, size, size);
                if (tile)
                    fadeOnly(p, box, scheme().accentSoft);
                paintIcon(p, box, *row.icon, tile ? 16 : 18,
                          row.danger ? scheme().danger : (tile ? scheme().accent : scheme().textSecondary));
                x += int(size) + 10;
            }
            int right = r.right() - 10;
            // The trailing text is drawn first because its width decides how much room the title
            // has before it is elided.
            if (!row.trailing.isEmpty()) {
                const ZavixTextStyle st = ZavixTextStyles::small();
                p.setFont(st.font());
                p.setPen(scheme().textTertiary);
                const int w = p.fontMetrics().horizontalAdvance(row.trailing);
                p.drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignRight | Qt::AlignVCenter, row.trailing);
                right -= w + 8;
            }
            const ZavixTextStyle st = ZavixTextStyles::body().withWeight(500);
            p.setFont(st.font());
            p.setPen(fg);
            // In a 300 pixel wide list, a result row's text starts at 18 + 28 + 10 = 56 and its
            // right limit is 281, which leaves 225 pixels.
            const int tw = right - x;
            if (row.subtitle.isEmpty()) {
                p.drawText(QRect(x, r.top(), tw, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                           p.fontMetrics().elidedText(row.title, Qt::ElideRight, tw));
            } else {
                p.drawText(QRect(x, r.top() + 6, tw, 20), Qt::AlignLeft | Qt::AlignVCenter,
                           p.fontMetrics().elidedText(row.title, Qt::ElideRight, tw));
                p.setFont(ZavixTextStyles::caption().font());
                p.setPen(scheme().textSecondary);
                p.drawText(QRect(x, r.top() + 25, tw, 18), Qt::AlignLeft | Qt::AlignVCenter,
                           p.fontMetrics().elidedText(row.subtitle, Qt::ElideRight, tw));
            }
            ++item;
        }
    }
    // Reports a change of item, not each movement: the handler refreshes the whole card, and the
    // active index it sets stops repeats for the same row. Headers and gaps give -1 and leave the
    // selection alone.
    void mouseMoveEvent(QMouseEvent* e) override
    {
        const int i = itemAt(e->position().toPoint());
        if (i >= 0 && i != active_ && onHover)
            onHover(i);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        const int i = itemAt(e->position().toPoint());
        if (i >= 0 && onClick)
            onClick(i);
    }
    void wheelEvent(QWheelEvent* e) override
    {
        // Qt counts 120 units for a standard wheel notch, so one notch moves 60 pixels. Turning
        // the wheel away from the user gives a positive delta and lowers scroll_.
        scroll_ = std::clamp(scroll_ - e->angleDelta().y() / 2, 0, std::max(0, contentHeight() - height()));
        update();
    }

private:
    // Sums the heights of the rows above, since headers and items differ, starting from a 4 pixel
    // margin. With a header first, row 1 starts at 4 + 28 = 32 and row 2 at 80. Passing the row
    // count gives the end of the last row, which contentHeight() uses.
    int rowTop(int row) const
    {
        int y = 4;
        for (int i = 0; i < row && i < int(rows_.size()); ++i)
            y += rows_[size_t(i)].header ? kHeaderRowHeight : kRowHeight;
        return y;
    }
    int contentHeight() const { return rowTop(int(rows_.size())) + 4; }
    // Turns an item index into a row index by skipping headers. An index with no match, as in an
    // empty list, gives 0, which rowTop() accepts.
    int rowOf(int item) const
    {
        int seen = 0;
        for (int i = 0; i < int(rows_.size()); ++i) {
            if (rows_[size_t(i)].header)
                continue;
            if (seen++ == item)
                return i;
        }
        return 0;
    }
    // Goes the other way from rowOf(), from a widget position to an item. With a header first and
    // no scrolling, y = 10 hits the header and gives -1, while y = 50 falls between 32 and 80 and
    // gives item 0.
    int itemAt(QPoint pos) const
    {
        const int y = pos.y() + scroll_;
        int item = 0;
        for (int i = 0; i < int(rows_.size()); ++i) {
            const int top = rowTop(i);
            const int h = rows_[size_t(i)].header ? kHeaderRowHeight : kRowHeight;
            if (y >= top && y < top + h)
                return rows_[size_t(i)].header ? -1 : item;
            if (!rows_[size_t(i)].header)
                ++item;
        }
        return -1;
    }

    std::vector<QaRow> rows_;
    int active_ = 0;
    int scroll_ = 0;
    QString empty_;
};

// ---- A value card of the detail pane: label over value; a click copies.
class QaValueCard : public ThemedWidget {
public:
    // The card knows the text it displays, not the text it copies: for a password it gets the mask
    // here, and the real value stays inside onClick.
    QaValueCard(QString label, QString value, std::function<void()> onClick, QWidget* parent)
        : ThemedWidget(parent), label_(std::move(label)), value_(std::move(value)), onClick_(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(label_);
        setFixedHeight(58);
        // Makes Qt repaint on enter and leave, which the underMouse() fill colour depends on.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, 10, 10);
        p.fillPath(path, underMouse() ? scheme().hover : scheme().fill);
        p.setPen(QPen(scheme().border, 0.5));
        p.drawPath(path);
        p.setFont(ZavixTextStyles::caption().font());
        p.setPen(scheme().textSecondary);
        p.drawText(QRect(14, 8, width() - 50, 18), Qt::AlignLeft | Qt::AlignVCenter, label_);
        p.setFont(ZavixTextStyles::body().font());
        p.setPen(scheme().text);
        p.drawText(QRect(14, 28, width() - 50, 22), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(value_, Qt::ElideRight, width() - 50));
        paintIcon(p, QRectF(width() - 34, (height() - 18) / 2.0, 18, 18), ZavixIcons::copy, 16,
                  scheme().textTertiary);
    }
    // Acts on a release within the card, so a press can be called off by dragging away first.
    // onClick_ may close the whole panel, so nothing follows the call.
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick_)
            onClick_();
    }

private:
    QString label_;
    QString value_;
    std::function<void()> onClick_;
};

// Draws between 8 and 16 bullets: a 3-character password gives 8, a 12-character one 12 and a
// 40-character one 16.
QString maskOf(const QString& password)
{
    return QString(std::clamp(int(password.size()), 8, 16), QChar(0x2022));
}

} // namespace

// ---- The card: the search layout while unlocked, the unlock card otherwise.
class QuickAccessCard : public ThemedWidget {
public:
    // close and relayout call back into the hosting layer. build() runs once in here, so relayout
    // is called before the constructor returns, when the host does not have its card pointer yet.
    QuickAccessCard(rx::Container& container, QWidget* context, std::function<void()> close,
                    std::function<void()> relayout)
        : container_(container), context_(context), close_(std::move(close)), relayout_(std::move(relayout))
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setObjectName(QStringLiteral("pelmoraQuickAccessCard"));
        setAccessibleName(QStringLiteral("Quick Access"));
        // A change of unlock state swaps the whole layout, while the two other sources recompute
        // the rows and the detail. refresh() returns early while locked.
        subs_.push_back(container_.listen(isUnlockedProvider, [this](bool, bool) { build(); }));
        subs_.push_back(container_.listen(vaultServiceProvider, [this](const auto&, const auto&) { refresh(); }));
        subs_.push_back(container_.listen(qaFrontmostAppProvider, [this](const auto&, const auto&) { refresh(); }));
        build();
    }
    // Tells suspended coroutines that hold a copy of the flag not to touch this card when they
    // resume.
    ~QuickAccessCard() override { *alive_ = false; }

    bool unlocked() const { return unlocked_; }
    // Read by the layer when it places the card, so build() has to update unlocked_ before it asks
    // for a relayout.
    QSize preferred() const
    {
        return unlocked_ ? QSize(kOpenWidth, kOpenHeight) : QSize(kLockedWidth, kLockedHeight);
    }
    // build() creates one of the two inputs and leaves the other pointer null, so this finds the
    // field of the current layout.
    void focusFirst()
    {
        if (search_)
            search_->lineEdit()->setFocus(Qt::OtherFocusReason);
        else if (password_)
            password_->lineEdit()->setFocus(Qt::OtherFocusReason);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
        p.fillPath(card, scheme().surfaceRaised);
        p.setPen(QPen(scheme().border, 0.5));
        p.drawPath(card);
        if (!unlocked_) {
            p.setFont(ZavixTextStyles::title().withWeight(600).font());
            p.setPen(scheme().text);
            paintIcon(p, QRectF((width() - 56) / 2.0, 36, 56, 56), ZavixIcons::shield, 48, scheme().accent);
            p.setFont(zavixFont(17, 600));
            p.drawText(QRect(0, 100, width(), 26), Qt::AlignCenter, pick(context_, "Pelmora", "岚匣"));
            if (!error_.isEmpty()) {
                p.setFont(ZavixTextStyles::caption().font());
                p.setPen(scheme().danger);
                // Sits just below the password field, which layoutChildren() places from 140 to
                // 188.
                p.drawText(QRect(40, 196, width() - 80, 20), Qt::AlignCenter, error_);
            }
            p.setFont(ZavixTextStyles::caption().font());
            p.setPen(scheme().textSecondary);
            p.drawText(QRect(40, height() - 56, width() - 80, 20), Qt::AlignCenter,
                       pick(context_, "Your master password is required to unlock.", "需要您的主密码以解锁。"));
            return;
        }
        p.setPen(QPen(scheme().divider, 0.5));
        p.drawLine(QPointF(0, kBarHeight), QPointF(width(), kBarHeight));
        p.drawLine(QPointF(kLeftWidth, kBarHeight), QPointF(kLeftWidth, height() - kFooterHeight));
        p.drawLine(QPointF(0, height() - kFooterHeight), QPointF(width(), height() - kFooterHeight));
        p.setFont(ZavixTextStyles::small().font());
        p.setPen(scheme().textTertiary);
        p.drawText(QRect(width() - 56, 0, 40, kBarHeight), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Esc"));
        const QRect foot(16, height() - kFooterHeight, width() - 32, kFooterHeight);
        p.drawText(foot, Qt::AlignLeft | Qt::AlignVCenter, pick(context_, "Pelmora Quick Access", "岚匣 Quick Access"));
        p.drawText(foot, Qt::AlignRight | Qt::AlignVCenter,
                   commandMode() ? pick(context_, "↑↓ pick command · ⏎ run · Esc close", "↑↓ 选择命令 · ⏎ 执行 · Esc 关闭")
                                 : pick(context_, "↑↓ navigate · ⏎ copy password · / commands · Esc close",
                                       "↑↓ 选择 · ⏎ 复制密码 · / 命令 · Esc 关闭"));
        // The card paints this prompt itself. The detail pane on top is a plain QWidget that draws
        // no background, so the text shows through.
        if (!shownDetail()) {
            p.setFont(ZavixTextStyles::body().font());
            p.setPen(scheme().textSecondary);
            p.drawText(QRect(kLeftWidth, kBarHeight, width() - kLeftWidth, height() - kBarHeight - kFooterHeight),
                       Qt::AlignCenter, pick(context_, "Search for a password, or pick an item", "搜索密码或选择一个条目"));
        }
    }

    void resizeEvent(QResizeEvent*) override { layoutChildren(); }

    // Sees the search field's key presses before the field does, so arrows and Enter can drive the
    // list while the text keeps focus. Keys that handleKey() declines go on to the field as
    // typing.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (search_ && watched == search_->lineEdit() && event->type() == QEvent::KeyPress)
            return handleKey(static_cast<QKeyEvent*>(event));
        return ThemedWidget::eventFilter(watched, event);
    }

private:
    // The text itself is the mode: removing the leading slash goes back to results, with no
    // separate flag to keep in step.
    bool commandMode() const { return search_ && search_->text().startsWith(QLatin1Char('/')); }

    // While a command is typed the query no longer describes an item, so the last active one stays
    // on display as the command's target.
    std::optional<VaultItem> shownDetail() const
    {
        const std::optional<VaultItem>& item = commandMode() ? lastActive_ : activeItem();
        return item;
    }
    // An index past the end, as with no results, gives nullopt.
    std::optional<VaultItem> activeItem() const
    {
        if (active_ >= 0 && active_ < int(shown_.size()))
            return shown_[size_t(active_)];
        return std::nullopt;
    }

    // Deletion is deferred because this can run from inside a child's own handler, such as the
    // submit that led to the unlock. The old children exist until the event loop gets to them, so
    // they are hidden at once and the pointers dropped; other methods test search_ and password_
    // to learn which layout is up.
    void clearChildren()
    {
        for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            w->deleteLater();
        for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            w->hide();
        search_ = nullptr;
        password_ = nullptr;
        list_ = nullptr;
        detail_ = nullptr;
        detailHeader_ = nullptr;
        cards_.clear();
        unlockButton_ = nullptr;
    }

    // Switches between the two layouts. A notification with an unchanged state is ignored, which
    // keeps the typed text and the focus. Order matters: unlocked_ is set first because
    // preferred() reads it for the relayout, and the children must exist before layoutChildren()
    // places them.
    void build()
    {
        const bool unlocked = container_.read(isUnlockedProvider);
        if (built_ && unlocked == unlocked_)
            return;
        built_ = true;
        unlocked_ = unlocked;
        clearChildren();
        if (unlocked_)
            buildSearch();
        else
            buildLocked();
        if (relayout_)
            relayout_();
        layoutChildren();
        update();
        QPointer<QuickAccessCard> self(this);
        // Focus waits for the event loop, since the first build() runs in the constructor, before
        // the layer has taken the card as its content.
        QMetaObject::invokeMethod(this, [self] { if (self) self->focusFirst(); }, Qt::QueuedConnection);
    }

    void buildLocked()
    {
        error_.clear();
        ZavixInputOptions opts;
        opts.hint = pick(context_, "Master password", "主密码");
        opts.prefixIcon = ZavixIcons::lock;
        opts.obscure = true;
        opts.large = true;
        opts.monospace = true;
        // Editing after a failed attempt clears the message. error_ was emptied above, so a change
        // reported before password_ is assigned would not reach the pointer.
        opts.onChanged = [this](const QString&) {
            if (!error_.isEmpty()) {
                error_.clear();
                password_->setAccessibleDescription(QString());
                password_->setError(false);
                update();
            }
        };
        opts.onSubmitted = [this](const QString&) { startUnlock(); };
        unlockButton_ = new ZavixIconButton(ZavixIcons::lock, [this] { startUnlock(); },
                                            pick(context_, "Unlock", "解锁"), 32, true);
        opts.suffix = unlockButton_;
        password_ = new ZavixInput(opts, this);
        password_->setObjectName(QStringLiteral("qaMasterPassword"));
        password_->show();
    }

    // Shared by Enter and the button. An empty password is ignored, and so is a second submit
    // while an attempt is in flight.
    void startUnlock()
    {
        if (!password_ || unlocking_ || password_->text().isEmpty())
            return;
        QCoro::Task<void> run = unlock(password_->text());
        runAndForget(std::move(run));
    }

    // A QCoro::Task is already running when it gets here. Both continuations capture the shared
    // pointer, which keeps the task object alive until it finishes. A std::exception from the task
    // ends here without a message, so a coroutine that has a failure to report must do it itself.
    static void runAndForget(QCoro::Task<void> task)
    {
        auto keep = std::make_shared<QCoro::Task<void>>(std::move(task));
        keep->then([keep]() {}, [keep](const std::exception&) {});
    }

    // Runs one attempt. After the wait there are three outcomes: the card is gone and no member is
    // touched, success flips the provider, or failure shows a message and returns the focus to the
    // field. secret is taken by value so that it lives in the coroutine frame across the
    // suspension.
    QCoro::Task<void> unlock(QString secret)
    {
        const std::shared_ptr<bool> alive = alive_;
        unlocking_ = true;
        error_.clear();
        update();
        std::exception_ptr failure;
        try {
            QCoro::Task<void> call = container_.notifier(authServiceProvider).unlock(secret);
            co_await call;
        } catch (...) {
            failure = std::current_exception();
        }
        secret.fill(QChar(0));
        // Members are used from here on, and the wait may have outlasted the card, so the flag
        // comes first.
        if (!*alive)
            co_return;
        unlocking_ = false;
        if (!failure) {
            // The listener set up in the constructor reacts to the change by calling build(),
            // which replaces the password form with the search layout.
            container_.set(isUnlockedProvider, true);
            co_return;
        }
        const AuthState& state = container_.read(authServiceProvider);
        // A specific error recorded as the service's state is preferred over the general message.
        if (const auto* err = std::get_if<AuthError>(&state))
            error_ = friendlyMessage(err->kind, err->message);
        else
            error_ = pick(context_, "Unlock failed. Please try again.", "解锁失败,请重试。");
        // The form may have been replaced during the wait, which leaves this pointer null.
        if (password_) {
            password_->setAccessibleDescription(error_);
            password_->setError(true);
            password_->lineEdit()->setFocus(Qt::OtherFocusReason);
        }
        update();
    }

    // Creates the search field, the list and the detail pane, then fills them through refresh().
    // The selection starts at the first entry in both modes. build() has the panes placed
    // afterwards.
    void buildSearch()
    {
        search_ = new ZavixSearchBar(pick(context_, "Search items…", "搜索条目…"), nullptr,
                                     [this](const QString&) { onSearchEdited(); }, this);
        search_->setObjectName(QStringLiteral("qaSearch"));
        search_->lineEdit()->installEventFilter(this);
        search_->show();
        openMain_ = new ZavixIconButton(ZavixIcons::external, [this] { openMainWindow(); },
                                        pick(context_, "Open main window", "打开主窗口"), 28, false, this);
        openMain_->show();
        list_ = new QaRowList;
        list_->setParent(this);
        list_->setObjectName(QStringLiteral("qaList"));
        // Without tracking, Qt sends move events only while a button is down, and hovering would
        // select nothing.
        list_->setMouseTracking(true);
        list_->onHover = [this](int i) { setActive(i); };
        // A click runs a command, but on a result it just selects; copying takes Enter or a click
        // on a value card.
        list_->onClick = [this](int i) {
            if (commandMode())
                runCommand(i);
            else
                setActive(i);
        };
        list_->show();
        detail_ = new QWidget(this);
        detail_->show();
        active_ = 0;
        commandIndex_ = 0;
        refresh();
    }

    // Places the children of whichever layout is up. openMain_, list_ and detail_ are created
    // together with search_, so the one test on search_ covers them.
    void layoutChildren()
    {
        if (password_) {
            password_->setGeometry(60, 140, width() - 120, 48);
            return;
        }
        if (!search_)
            return;
        search_->setGeometry(16, 12, width() - 16 - 100, kBarHeight - 24);
        // At 780 wide the search field ends at 680, this button spans 688 to 716, and the box of
        // the painted Esc label starts at 724.
        openMain_->setGeometry(width() - 16 - 40 - 36, (kBarHeight - 28) / 2, 28, 28);
        // The offsets leave the painted divider lines uncovered. At 520 high the list gets 520 -
        // 60 - 36 - 2 = 422 pixels, room for eight full result rows.
        list_->setGeometry(0, kBarHeight + 1, kLeftWidth, height() - kBarHeight - kFooterHeight - 2);
        detail_->setGeometry(kLeftWidth + 1, kBarHeight + 1, width() - kLeftWidth - 1,
                             height() - kBarHeight - kFooterHeight - 2);
        layoutDetail();
    }

    // ---- Results and commands.
    void onSearchEdited()
    {
        // A new query gives a new list, so the selection returns to the top. This has to come
        // before refresh(), which records the item at active_ as the last active one.
        active_ = 0;
        commandIndex_ = 0;
        refresh();
    }

    // Each mode has its own index, so moving through the commands doesn't move the selected
    // result.
    void setActive(int i)
    {
        if (commandMode())
            commandIndex_ = i;
        else
            active_ = i;
        refresh();
    }

    // Recomputes what the open panel shows from the query, the vault and the frontmost app.
    // Results and commands share one list widget, and the mode decides which rows and which index
    // it gets. It runs on edits, selection changes and provider notifications, so it has to stay
    // repeatable: calling it twice with the same input gives the same rows and starts no second
    // detail load.
    void refresh()
    {
        if (!search_ || !unlocked_)
            return;
        const QString query = search_->text();
        const bool cmd = commandMode();
        std::vector<VaultItem> results;
        // Command text is not a search term, so the vault isn't queried and results stays empty.
        if (!cmd) {
            VaultFilter filter;
            filter.query = query;
            const std::vector<VaultItem> found = container_.notifier(vaultServiceProvider).list(filter);
            std::shared_ptr<UsageStatsService> usage;
            try {
                usage = container_.read(usageStatsServiceProvider);
            } catch (...) {
                // Without statistics every item scores 0.
            }
            results = qa::rankItems(found, usage.get(), container_.scheduler().nowMs());
        }
        const std::optional<ForegroundApp> app = container_.read(qaFrontmostAppProvider);
        // Takes the ranked results and returns the list that is displayed. A count above zero
        // brings up the Suggestions header below.
        qa::Suggested s = qa::applySuggestions(std::move(results), query, app, container_.read(qaBrowserOriginProvider));
        shown_ = std::move(s.items);
        suggestions_ = s.count;
        // Recorded in search mode only, so a command typed next still has its target after shown_
        // is replaced. With no result at active_, the previous item is kept.
        if (!cmd && active_ < int(shown_.size()))
            lastActive_ = shown_[size_t(active_)];

        std::vector<QaRow> rows;
        QString empty;
        if (cmd) {
            commands_ = qa::filteredCommands(query, AppLocalizations::of(context_).isZh());
            // Keeps the index inside the filtered list: 5 with two commands left becomes 1, and
            // with none it becomes 0.
            if (commandIndex_ >= int(commands_.size()))
                commandIndex_ = std::max(0, int(commands_.size()) - 1);
            for (qa::QaCmd c : commands_) {
                const qa::CommandInfo info = qa::commandInfo(c);
                // The non-empty trailing text makes this paint as a command row, and the remove
                // command is the one drawn in the danger colour.
                rows.push_back({pick(context_, info.en, info.zh), {}, QLatin1Char('/') + info.slug, info.icon,
                                c == qa::QaCmd::remove, false});
            }
            empty = pick(context_, "No matching command", "无匹配命令");
        } else {
            if (suggestions_ > 0 && app) {
                const std::optional<QString> host = container_.read(qaBrowserOriginProvider);
                // The host names the source when the app is recognized as a browser and a host is
                // available; otherwise the app's own name is used.
                const QString source = qa::browserFor(app->identity) && host && !host->isEmpty() ? *host : app->name;
                // A header takes up a row but no item index, so active_ keeps matching shown_.
                rows.push_back({pick(context_, QStringLiteral("Suggestions – "), QStringLiteral("建议 – ")) + source,
                                {}, {}, std::nullopt, false, true});
            }
            for (const VaultItem& item : shown_)
                rows.push_back({item.title(), item.username().value_or(QString()), {}, sidebarKindIcon(item.kind()), false, false});
            empty = query.isEmpty() ? pick(context_, "Type to search", "输入关键字搜索条目")
                                    : pick(context_, QStringLiteral("No item matches \"%1\"").arg(query),
                                           QStringLiteral("未找到匹配 \"%1\" 的条目").arg(query));
        }
        list_->setRows(std::move(rows), cmd ? commandIndex_ : active_, empty);
        const std::optional<VaultItem> item = shownDetail();
        // requestedId_ already matches while a request is under way, so further refreshes on the
        // same item don't start another one.
        if (item && item->id() != requestedId_)
            loadDetail(item->id());
        // Until the reply arrives this gives the title without value cards; fetchDetail() calls it
        // again to add them.
        rebuildDetail();
        update();
    }

    // Returns true for keys it has used, which keeps them from the text field. Arrows stop at both
    // ends instead of wrapping: with three entries, Down on index 2 stays at 2. Enter with nothing
    // to act on returns false and goes to the field.
    bool handleKey(QKeyEvent* e)
    {
        const int key = e->key();
        if (key == Qt::Key_Escape) {
            close_();
            return true;
        }
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        const bool down = key == Qt::Key_Down;
        const bool up = key == Qt::Key_Up;
        if (commandMode()) {
            if (down || up) {
                // An empty list is skipped because its upper bound would be -1, below the lower
                // bound given to std::clamp.
                if (!commands_.empty())
                    commandIndex_ = std::clamp(commandIndex_ + (down ? 1 : -1), 0, int(commands_.size()) - 1);
                refresh();
                return true;
            }
            if (enter && commandIndex_ < int(commands_.size()) && !commands_.empty()) {
                runCommand(commandIndex_);
                return true;
            }
            return false;
        }
        if (down || up) {
            if (!shown_.empty())
                active_ = std::clamp(active_ + (down ? 1 : -1), 0, int(shown_.size()) - 1);
            refresh();
            return true;
        }
        if (enter && active_ < int(shown_.size()) && !shown_.empty()) {
            // The item goes in by value, because a refresh during the fetch can replace shown_.
            runAndForget(copyPasswordAndClose(shown_[size_t(active_)]));
            return true;
        }
        return false;
    }

    // ---- Detail.
    void loadDetail(const QString& id)
    {
        // Set before the request starts, since fetchDetail() compares it with its own id when the
        // reply comes.
        requestedId_ = id;
        detail_item_.reset();
        runAndForget(fetchDetail(QPointer<QuickAccessCard>(this), &container_.notifier(vaultServiceProvider), id));
    }

    // A reply for an item no longer asked for is dropped.
    static QCoro::Task<void> fetchDetail(QPointer<QuickAccessCard> card, VaultService* service, QString wanted)
    {
        QCoro::Task<std::optional<VaultItem>> fetch = service->fetchDetail(wanted);
        std::optional<VaultItem> got = co_await fetch;
        // The function is static and reaches the card through a QPointer, which turns null once
        // the card is destroyed. If A is requested and then B, A's reply finds requestedId_ set to
        // B and is ignored, whichever reply comes first.
        if (!card || card->requestedId_ != wanted)
            co_return;
        card->detail_item_ = got;
        card->rebuildDetail();
    }

    // Gives the loaded detail if it belongs to this item. Callers take nullopt as a cue to fetch
    // it, to fall back to the list entry or to show no cards.
    std::optional<VaultItem> detailFor(const VaultItem& item) const
    {
        if (detail_item_ && detail_item_->id() == item.id())
            return detail_item_;
        return std::nullopt;
    }

    void rebuildDetail()
    {
        if (!detail_)
            return;
        for (QWidget* card : cards_) {
            // Hidden at once because deleteLater() waits for the event loop, and until then the
            // old cards would overlap the new ones. A card's own click may also be what is
            // running.
            card->hide();
            card->deleteLater();
        }
        cards_.clear();
        const std::optional<VaultItem> item = shownDetail();
        detailTitle_.clear();
        if (!item) {
            update();
            return;
        }
        detailTitle_ = item->title();
        detailIcon_ = sidebarKindIcon(item->kind());
        const std::optional<VaultItem> d = detailFor(*item);
        // Cards come from the loaded detail, not from the list entry, and a missing or empty field
        // gets none.
        if (d) {
            const VaultItem full = *d;
            if (!full.urls().isEmpty()) {
                // With several addresses the label shows the count, such as Website (3), while the
                // card shows and copies the first one.
                const QString label = full.urls().size() > 1 ? pick(context_, QStringLiteral("Website (%1)").arg(full.urls().size()),
                                                                   QStringLiteral("网址 (%1)").arg(full.urls().size()))
                                                           : pick(context_, "Website", "网址");
                addCard(label, full.urls().first(), pick(context_, "Website", "网址"), full.urls().first(), full.id());
            }
            if (full.username() && !full.username()->isEmpty())
                addCard(pick(context_, "Username", "用户名"), *full.username(), pick(context_, "Username", "用户名"), *full.username(),
                        full.id());
            if (full.password() && !full.password()->isEmpty())
                addCard(pick(context_, "Password", "密码"), maskOf(*full.password()), pick(context_, "Password", "密码"),
                        *full.password(), full.id());
            // Shown on one line with its whitespace collapsed, while the copy keeps the original
            // line breaks.
            if (full.notes() && !full.notes()->isEmpty())
                addCard(pick(context_, "Notes", "备注"), full.notes()->simplified(), pick(context_, "Notes", "备注"), *full.notes(),
                        full.id());
        }
        layoutDetail();
        detail_->update();
        update();
    }

    // label and shown are for display, copyLabel and value for the copy step. The callback
    // captures its strings by value, since the detail they came from is replaced when another item
    // loads. detail_ is the parent and owns the card.
    void addCard(const QString& label, const QString& shown, const QString& copyLabel, const QString& value,
                 const QString& id)
    {
        auto* card = new QaValueCard(label, shown, [this, copyLabel, value, id] {
            runAndForget(copyValueAndClose(value, copyLabel, id));
        }, detail_);
        card->show();
        cards_.push_back(card);
    }

    // Stacks the cards below the header, which ends at 60. Cards start at 72 and take 58 + 10
    // pixels each, so four of them start at 72, 140, 208 and 276.
    void layoutDetail()
    {
        if (!detail_)
            return;
        int y = 72;
        for (QWidget* card : cards_) {
            card->setGeometry(20, y, detail_->width() - 40, card->height());
            y += card->height() + 10;
        }
        // Created on first use and then reused, unlike the cards; clearChildren() resets the
        // pointer when the pane itself goes.
        if (!detailHeader_)
            detailHeader_ = new QaDetailHeader(detail_);
        detailHeader_->title = detailTitle_;
        detailHeader_->icon = detailIcon_;
        detailHeader_->setGeometry(20, 16, detail_->width() - 40, 44);
        // A child added to a visible parent stays hidden until it is shown, so this also brings up
        // a new header.
        detailHeader_->setVisible(!detailTitle_.isEmpty());
        detailHeader_->update();
    }

    // Paints an icon on a 36 pixel tile and the elided title from x = 48. Setting the public
    // fields repaints nothing, so layoutDetail() calls update() after writing them.
    class QaDetailHeader : public ThemedWidget {
    public:
        explicit QaDetailHeader(QWidget* parent) : ThemedWidget(parent) {}
        QString title;
        ZavixIcons icon = ZavixIcons::login;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            fadeOnly(p, QRectF(0, 4, 36, 36), scheme().accentSoft);
            paintIcon(p, QRectF(8, 12, 20, 20), icon, 18, scheme().accent);
            p.setFont(ZavixTextStyles::heading().withWeight(600).font());
            p.setPen(scheme().text);
            p.drawText(QRect(48, 0, width() - 48, height()), Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(title, Qt::ElideRight, width() - 48));
        }
    };

    // ---- Actions.
    QCoro::Task<void> copyValueAndClose(QString value, QString label, std::optional<QString> id)
    {
        const std::shared_ptr<bool> alive = alive_;
        // Closing may end with the card destroyed, so the context, the container and the callback
        // are taken into locals first, and no member is read after close().
        QPointer<QWidget> ctx = context_;
        rx::Container& container = container_;
        std::function<void()> close = close_;
        close();
        // With the context widget gone there is nothing to attach the toast to, and the value is
        // not copied.
        if (!ctx)
            co_return;
        QCoro::Task<void> copy = copySensitiveWithToast(ctx, container, label, value, id);
        co_await copy;
    }

    // Uses the detail if it is already loaded and fetches it otherwise, so Enter works before the
    // detail pane has filled. An item with no password closes the panel without copying.
    QCoro::Task<void> copyPasswordAndClose(VaultItem item)
    {
        const std::shared_ptr<bool> alive = alive_;
        std::optional<VaultItem> detail = detailFor(item);
        if (!detail) {
            QCoro::Task<std::optional<VaultItem>> fetch = container_.notifier(vaultServiceProvider).fetchDetail(item.id());
            detail = co_await fetch;
        }
        if (!*alive)
            co_return;
        // The detail's password wins; the list entry's is the fallback when the fetch gave no item
        // or no password.
        const QString password = detail && detail->password() ? *detail->password() : item.password().value_or(QString());
        if (password.isEmpty()) {
            close_();
            co_return;
        }
        QCoro::Task<void> copy = copyValueAndClose(password, item.title(), item.id());
        co_await copy;
    }

    // Prefers the context widget, which is not part of the panel; the card stands in once the
    // context has been destroyed.
    void toast(const QString& message)
    {
        ToastManager::show(context_ ? context_.data() : this, message);
    }

    // Acts on the last active item, since the list shows commands at this point. Without one the
    // panel stays open and a toast asks for a choice. The command and the item are copied into the
    // coroutine, so later refreshes don't change its target.
    void runCommand(int index)
    {
        if (index < 0 || index >= int(commands_.size()))
            return;
        const qa::QaCmd cmd = commands_[size_t(index)];
        if (!lastActive_) {
            toast(pick(context_, "Pick an item first, then type a command", "请先选择一个条目,再输入命令"));
            return;
        }
        runAndForget(runOn(cmd, *lastActive_));
    }

    // Runs one command on its own copy of the item. A username, code or website command that finds
    // no value shows a toast and leaves the panel open. Paths that go on to use the card after a
    // wait test the alive flag first.
    QCoro::Task<void> runOn(qa::QaCmd cmd, VaultItem item)
    {
        const std::shared_ptr<bool> alive = alive_;
        VaultService& vault = container_.notifier(vaultServiceProvider);
        std::optional<VaultItem> detail = detailFor(item);
        // These three look for a field that may be missing without the detail. copyPass does its
        // own fetch in copyPasswordAndClose(), and the remaining commands need just the id, the
        // title or the favorite state.
        if (!detail && (cmd == qa::QaCmd::copyUser || cmd == qa::QaCmd::copyUrl || cmd == qa::QaCmd::copyTotp)) {
            QCoro::Task<std::optional<VaultItem>> fetch = vault.fetchDetail(item.id());
            detail = co_await fetch;
            if (!*alive)
                co_return;
        }
        switch (cmd) {
        case qa::QaCmd::copyUser: {
            const QString value = detail && detail->username() ? *detail->username() : item.username().value_or(QString());
            if (value.isEmpty()) {
                toast(pick(context_, "This item has no username", "该条目没有用户名"));
                co_return;
            }
            QCoro::Task<void> copy = copyValueAndClose(value, pick(context_, "Username", "用户名"), item.id());
            co_await copy;
            co_return;
        }
        case qa::QaCmd::copyPass: {
            QCoro::Task<void> copy = copyPasswordAndClose(item);
            co_await copy;
            co_return;
        }
        case qa::QaCmd::copyTotp: {
            const QString secret = detail && detail->totp() ? *detail->totp() : item.totp().value_or(QString());
            QString code;
            if (!secret.isEmpty()) {
                try {
                    QCoro::Task<TotpResult> gen = container_.read(totpServiceProvider)->generate(secret);
                    code = (co_await gen).code;
                } catch (...) {
                    // Reported below as no code.
                }
                // The wait is over on success and on failure alike, and both outcomes below use
                // the card.
                if (!*alive)
                    co_return;
            }
            if (code.isEmpty()) {
                toast(pick(context_, "This item has no code (TOTP)", "该条目没有验证码 (TOTP)"));
                co_return;
            }
            QCoro::Task<void> copy = copyValueAndClose(code, pick(context_, "Code", "验证码"), item.id());
            co_await copy;
            co_return;
        }
        case qa::QaCmd::copyUrl: {
            // A loaded detail decides by itself: if it has no addresses, the list entry isn't
            // consulted.
            const QStringList urls = detail ? detail->urls() : item.urls();
            if (urls.isEmpty()) {
                toast(pick(context_, "This item has no website", "该条目没有网址"));
                co_return;
            }
            QCoro::Task<void> copy = copyValueAndClose(urls.first(), pick(context_, "Website", "网址"), item.id());
            co_await copy;
            co_return;
        }
        case qa::QaCmd::edit: {
            rx::Container& container = container_;
            // The hook and the container reference are taken before close_(), after which the card
            // may be gone. Without a hook, the two providers receive the item's id instead.
            const OpenMainApp open = container.read(qaOpenMainAppProvider);
            close_();
            if (open) {
                QCoro::Task<void> call = open(item.id());
                co_await call;
            } else {
                container.set(selectedItemIdProvider, std::optional<QString>(item.id()));
                container.set(editingItemIdProvider, std::optional<QString>(item.id()));
            }
            co_return;
        }
        case qa::QaCmd::favorite: {
            vault.toggleFavorite(item.id());
            // item was copied before the toggle, so a true favorite() here means the mark has just
            // been removed.
            toast(item.favorite() ? pick(context_, "Removed from favorites", "已取消收藏") : pick(context_, "Favorited", "已收藏"));
            close_();
            co_return;
        }
        case qa::QaCmd::remove: {
            ConfirmDialog::Options options;
            options.dangerConfirm = true;
            QCoro::Task<ConfirmDialog::Result> ask = ConfirmDialog::show(
                this, pick(context_, "Move to Trash", "移到回收站"),
                pick(context_,
                     QStringLiteral("\"%1\" will be moved to Trash. You can restore it under Settings → Trash "
                                    "(auto-deleted after 30 days). Continue?")
                         .arg(item.title()),
                     QStringLiteral("「%1」将移到回收站,可在「设置 → 回收站」恢复(30 天后永久删除)。继续吗?").arg(item.title())),
                pick(context_, "Move to Trash", "移到回收站"), options);
            const ConfirmDialog::Result answer = co_await ask;
            // An answer other than an explicit yes leaves the item alone and the panel open.
            if (!*alive || answer != ConfirmDialog::Result(true))
                co_return;
            vault.deleteItem(item.id());
            toast(pick(context_, "Moved to Trash", "已移到回收站"));
            close_();
            co_return;
        }
        case qa::QaCmd::share: {
            // Shared over the open panel and closed after: closing first would
            // hide the panel window, and the sharing dialog with it.
            QPointer<QWidget> ctx = context_;
            rx::Container& container = container_;
            if (ctx) {
                QCoro::Task<void> share = ShareItemDialog::show(ctx, container, item.id(), item.title());
                co_await share;
            }
            // The panel may have been closed while the sharing dialog was up, so the flag tells
            // whether there is still one to close.
            if (*alive)
                close_();
            co_return;
        }
        }
    }

    void openMainWindow()
    {
        // Read before close_() because the card may not outlive it; runAndForget() is static and
        // needs no card.
        const OpenMainApp open = container_.read(qaOpenMainAppProvider);
        close_();
        if (open)
            runAndForget(open(std::nullopt));
    }

    // Held by reference, so the container must outlive the card and the coroutines started from
    // it.
    rx::Container& container_;
    QPointer<QWidget> context_;
    std::function<void()> close_;
    std::function<void()> relayout_;
    // The listeners capture this, so the subscriptions belong to the card and must not outlive it.
    std::vector<rx::Subscription> subs_;
    // Coroutines copy the pointer, not the value, so the flag can still be read after the card is
    // destroyed.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Needed because unlocked_ starts out false: without it, a first build() in the locked state
    // would see no change and create nothing.
    bool built_ = false;
    bool unlocked_ = false;
    // True for the length of one attempt; startUnlock() refuses while it is set.
    bool unlocking_ = false;
    QString error_;

    ZavixSearchBar* search_ = nullptr;
    ZavixIconButton* openMain_ = nullptr;
    ZavixInput* password_ = nullptr;
    ZavixIconButton* unlockButton_ = nullptr;
    QaRowList* list_ = nullptr;
    QWidget* detail_ = nullptr;
    QaDetailHeader* detailHeader_ = nullptr;
    std::vector<QWidget*> cards_;
    QString detailTitle_;
    ZavixIcons detailIcon_ = ZavixIcons::login;

    // Results in display order; active_ is an index into this vector.
    std::vector<VaultItem> shown_;
    int suggestions_ = 0;
    int active_ = 0;
    int commandIndex_ = 0;
    std::vector<qa::QaCmd> commands_;
    // Target of commands, and of the detail pane in command mode. It is a copy, so it survives
    // shown_ being refilled.
    std::optional<VaultItem> lastActive_;
    // Id of the newest detail request, used both to avoid repeats and to reject late replies.
    QString requestedId_;
    // Read through detailFor(), which checks that it belongs to the item at hand.
    std::optional<VaultItem> detail_item_;
};

namespace {

// Centres the card over its host and ties it to the coroutine waiting in show(). The completer is
// completed on closing and again on destruction, so the waiting side resumes even if the layer is
// torn down without a close; the second completion has to be harmless.
class QuickAccessLayer : public OverlayLayer {
public:
    QuickAccessLayer(QWidget* context, rx::Container& container, async::Completer<void> done)
        : OverlayLayer(context, dialogBarrier(brightnessOf(context)), true, kDialogMetrics.motion), done_(done)
    {
        setObjectName(QStringLiteral("pelmoraQuickAccessLayer"));
        // Coroutines copy the close callback and may call it after the layer is gone, so the
        // callbacks go through a guarded pointer rather than this.
        QPointer<QuickAccessLayer> self(this);
        card_ = new QuickAccessCard(
            container, context, [self] { if (self) self->close(); },
            [self] { if (self) self->updateGeometryNow(); });
        setContent(card_);
        connect(this, &OverlayLayer::dismissed, this, [this] { close(); });
        connect(this, &OverlayLayer::closed, this, [done] { done.complete(); });
    }
    ~QuickAccessLayer() override
    {
        // Copied because the member dies with the layer. Queuing on the application object makes
        // the waiting coroutine resume from the event loop rather than inside this destructor.
        async::Completer<void> done = done_;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [done] { done.complete(); }, Qt::QueuedConnection);
    }
    void updateGeometryNow() { relayout(); }

protected:
    QRect contentGeometry() const override
    {
        // card_ is null until the card's constructor returns, yet that constructor already asks
        // for a relayout, so the open size stands in. The size is capped to the layer: 780 x 520
        // in a 1000 x 700 layer lands at 110, 90, while a 600 wide layer gives x = 0 and width
        // 600.
        const QSize want = card_ ? card_->preferred() : QSize(kOpenWidth, kOpenHeight);
        const int w = std::min(want.width(), width());
        const int h = std::min(want.height(), height());
        return QRect((width() - w) / 2, std::max(0, (height() - h) / 2), w, h);
    }

    // Uses the card's own corner radius so that the shadow follows its outline.
    void paintContentBackdrop(QPainter& p, const QRectF& r) override
    {
        for (const BoxShadow& s : floatingShadows(brightness()))
            paintBoxShadow(p, r, kRadius, s, &shadows_);
    }

private:
    async::Completer<void> done_;
    ShadowCache shadows_;
    QuickAccessCard* card_ = nullptr;
};

// Finds the panel still open on the context's overlay host. A layer that is already closing is
// skipped, so isOpen() is false for it and close() doesn't act on it twice. A null context or a
// missing host gives nullptr.
QuickAccessLayer* openLayer(QWidget* context)
{
    OverlayHost* host = context ? OverlayHost::of(context) : nullptr;
    if (!host)
        return nullptr;
    for (QWidget* layer : host->layers()) {
        auto* qa = dynamic_cast<QuickAccessLayer*>(layer);
        if (qa && !qa->isClosing())
            return qa;
    }
    return nullptr;
}

} // namespace

// Suspends until the layer completes the shared completer. The coroutine doesn't use the layer
// pointer after open(), so the layer may be destroyed while it waits.
QCoro::Task<void> QuickAccessDialog::show(QWidget* context, rx::Container& container)
{
    async::Completer<void> done;
    auto* layer = new QuickAccessLayer(context, container, done);
    layer->open();
    co_await done;
}

// Returns whether there was an open panel to close. The coroutine in show() resumes separately,
// through the completer.
bool QuickAccessDialog::close(QWidget* context)
{
    QuickAccessLayer* layer = openLayer(context);
    if (!layer)
        return false;
    layer->close();
    return true;
}

bool QuickAccessDialog::isOpen(QWidget* context)
{
    return openLayer(context) != nullptr;
}

} // namespace pelmora::ui
