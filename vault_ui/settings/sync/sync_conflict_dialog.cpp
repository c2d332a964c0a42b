/*
 * Builds the conflict dialog around one shared list of decisions, which starts as "local" for
 * every item. The pills and the two keep-all buttons change that list and then call one redraw,
 * which sets the pills' selection from it, so the list and not the widgets holds the state. Apply
 * hands the list to the callback, and any other closing hands over none. A shared flag keeps the
 * callback to a single call. The coroutine form wraps the same dialog and waits for that call.
 */
#include "vault_ui/settings/sync/sync_conflict_dialog.h"

#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/sync/sync_widgets.h"

#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/theme/painting.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/completer.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace pelmora::ui {

namespace {

// The content of the dialog, whose height comes from its layout at the given width. A layout must
// be installed before the height is asked for, since layout() is used without a check.
class ConflictBody : public QWidget {
public:
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }
};

// One conflict in a bordered box: the id, then a line per side with its pill.
class ConflictRowBox : public ThemedWidget {
public:
    explicit ConflictRowBox(QWidget* parent) : ThemedWidget(parent) {}
    // Same height rule as the dialog's body, so the box also needs its layout before it is
    // measured.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintOutlinedRoundedRect(p, QRectF(rect()), kRadiusSm, scheme().surface, scheme().border);
    }
};

} // namespace

QString formatConflictTime(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    // Month, day, hour and minute are padded to two digits: 5 March 2024, 7:04 gives 2024-03-05
    // 07:04.
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(local.date().year())
        .arg(local.date().month(), 2, 10, QLatin1Char('0'))
        .arg(local.date().day(), 2, 10, QLatin1Char('0'))
        .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
}

QString shortConflictItemId(const QString& id)
{
    return id.left(8);
}

SyncDecisionList initialConflictDecisions(const QList<PendingConflict>& pending)
{
    SyncDecisionList decisions;
    for (const PendingConflict& c : pending) {
        // A repeated id is skipped, so ids a, b, a give two decisions, a then b. The search is
        // linear over the decisions made so far.
        bool seen = false;
        for (const auto& d : decisions)
            seen = seen || d.first == c.itemId;
        if (!seen)
            decisions.emplace_back(c.itemId, QStringLiteral("local"));
    }
    return decisions;
}

SettingsDialog* openSyncConflictDialog(QWidget* ctx, const QList<PendingConflict>& pending,
                                       std::function<void(std::optional<SyncDecisionList>)> onResult)
{
    // Held by shared pointer because the button callbacks run after this function has returned and
    // must all see the same list.
    auto decisions = std::make_shared<SyncDecisionList>(initialConflictDecisions(pending));
    // Each pill is stored under its item id, a line break and its side. The guarded pointers turn
    // null when a pill is destroyed, and redraw then passes over it.
    auto pills = std::make_shared<std::vector<std::pair<QString, QPointer<SyncPill>>>>();
    const auto redraw = [decisions, pills] {
        for (const auto& [key, pill] : *pills) {
            if (!pill)
                continue;
            // Splits the key again: "a1\nlocal" gives the id a1 and the side local. This relies on
            // ids holding no line break.
            const QString id = key.section(QLatin1Char('\n'), 0, 0);
            const QString side = key.section(QLatin1Char('\n'), 1, 1);
            // The pill is selected exactly when its side is the one decided, so choosing remote
            // for an item also clears its local pill.
            for (const auto& d : *decisions)
                if (d.first == id)
                    pill->setSelected(d.second == side);
        }
    };
    // Records the choice first and redraws afterwards, as redraw reads only the list. An id
    // without a decision changes nothing.
    const auto decide = [decisions, redraw](const QString& id, const QString& side) {
        for (auto& d : *decisions)
            if (d.first == id)
                d.second = side;
        redraw();
    };

    auto* body = new ConflictBody;
    body->setObjectName(QStringLiteral("syncConflicts"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(kNoMargins);
    column->setSpacing(kSpace10);

    auto* note = new ZavixLabel(
        pick(ctx, u"Local and remote both changed — pick which version wins. The other one is not lost: it stays under \"Conflict\" on the item for you to handle.",
                     u"本地和云端都有改动 — 请为每条选择以哪一版为准。没选中的那一版不会丢,会留在条目详情的「冲突」里等你处置。"),
        ZavixTextStyles::small(), ZavixColorRole::textSecondary, body);
    column->addWidget(note);

    ZavixButton::Options small;
    small.variant = ZavixButtonVariant::secondary;
    small.size = ZavixButtonSize::sm;
    auto* all = new QHBoxLayout;
    all->setSpacing(kSpace8);
    auto* allLocal = new ZavixButton(
        pick(ctx, u"Keep all local", u"全部保留本地"),
        [decisions, redraw] {
            // Overwrites every earlier single choice; items can still be changed one by one
            // afterwards.
            for (auto& d : *decisions)
                d.second = QStringLiteral("local");
            redraw();
        },
        small, body);
    allLocal->setObjectName(QStringLiteral("keepAllLocal"));
    auto* allRemote = new ZavixButton(
        pick(ctx, u"Keep all remote", u"全部保留远端"),
        [decisions, redraw] {
            for (auto& d : *decisions)
                d.second = QStringLiteral("remote");
            redraw();
        },
        small, body);
    allRemote->setObjectName(QStringLiteral("keepAllRemote"));
    all->addWidget(allLocal);
    all->addWidget(allRemote);
    all->addStretch(1);
    column->addLayout(all);

    // One box per list entry, not per distinct id. An id listed twice gets two boxes that share
    // one decision, and redraw keeps their pills in step.
    for (const PendingConflict& c : pending) {
        auto* box = new ConflictRowBox(body);
        box->setObjectName(QStringLiteral("conflict-") + c.itemId);
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(kNoticeInsets);
        rows->setSpacing(kSpace6);
        // Only the label uses the shortened id. Decisions and pill keys use the full one, so two
        // items with the same first 8 characters stay separate.
        auto* id = new ZavixLabel(pick(ctx, u"Item %1", u"条目 %1").arg(shortConflictItemId(c.itemId)),
                                  ZavixTextStyles::monospace(), ZavixColorRole::textSecondary, box);
        id->setMaxLines(1);
        rows->addWidget(id);
        // Captures by reference, which holds because it is called only within this round of the
        // loop.
        const auto side = [&](const QString& text, const QString& pillText, const QString& value) {
            auto* line = new QHBoxLayout;
            line->setSpacing(kSpace8);
            auto* label = new ZavixLabel(text, ZavixTextStyles::small(), ZavixColorRole::text, box);
            label->setMaxLines(1);
            line->addWidget(label, 1);
            // The pill's callback outlives the loop, so it needs its own copy of the id and not
            // the reference c.
            const QString itemId = c.itemId;
            auto* pill = new SyncPill(pillText, false, [decide, itemId, value] { decide(itemId, value); }, box);
            pill->setObjectName(value == QLatin1String("local") ? QStringLiteral("keepLocal") : QStringLiteral("keepRemote"));
            pills->emplace_back(c.itemId + QLatin1Char('\n') + value, QPointer<SyncPill>(pill));
            line->addWidget(pill);
            rows->addLayout(line);
        };
        side(pick(ctx, u"Local v%1 · %2", u"本地版本 v%1 · %2").arg(c.localVersion).arg(formatConflictTime(c.localUpdatedAt)),
             pick(ctx, u"Keep local", u"保留本地"), QStringLiteral("local"));
        side(pick(ctx, u"Remote v%1 · %2", u"远端版本 v%1 · %2").arg(c.remoteVersion).arg(formatConflictTime(c.remoteUpdatedAt)),
             pick(ctx, u"Keep remote", u"保留远端"), QStringLiteral("remote"));
        column->addWidget(box);
    }
    // The pills were made unselected; this first pass shows the initial "local" decisions.
    redraw();

    SettingsDialog* dialog = SettingsDialog::open(
        ctx, pick(ctx, u"%1 item(s) have sync conflicts", u"%1 个条目存在同步冲突").arg(pending.size()), body, 460,
        false, ZavixIcons::alert, ZavixColorRole::warning);
    dialog->setObjectName(QStringLiteral("syncConflictDialog"));
    // Set once the callback has been called, and shared by the Apply button and the closed
    // handler.
    auto answered = std::make_shared<bool>(false);
    // Both handlers may have to call the one callback, so they share it instead of each owning a
    // copy.
    auto result = std::make_shared<std::function<void(std::optional<SyncDecisionList>)>>(std::move(onResult));
    ZavixButtonOptions applyLook;
    applyLook.variant = ZavixButtonVariant::primary;
    applyLook.size = ZavixButtonSize::sm;
    applyLook.leadingIcon = ZavixIcons::check;
    // The flag is set before the callback and before close(), so the closed handler finds the
    // answer given and does not send none after the decisions. A second click does nothing.
    ZavixButton* apply = dialog->addButton(pick(ctx, u"Apply & sync", u"应用决策并同步"), applyLook, [=] {
        if (*answered)
            return;
        *answered = true;
        (*result)(*decisions);
        dialog->close();
    });
    apply->setObjectName(QStringLiteral("applyConflicts"));
    // Only closes the dialog; the answer of none comes from the closed handler, which also covers
    // closing by other means.
    ZavixButton* cancel = dialog->addButton(pick(ctx, u"Cancel", u"取消"), ZavixButtonVariant::secondary,
                                            ZavixButtonSize::sm, [=] { dialog->close(); });
    cancel->setObjectName(QStringLiteral("cancelConflicts"));
    QObject::connect(dialog, &SettingsDialog::closed, dialog, [answered, result] {
        if (*answered)
            return;
        *answered = true;
        (*result)(std::nullopt);
    });
    return dialog;
}

// Takes the list by value so that the coroutine owns it. It resumes when the dialog's callback
// completes the answer: the decisions after Apply, none after any other closing.
QCoro::Task<std::optional<SyncDecisionList>> showSyncConflictDialog(QWidget* ctx, QList<PendingConflict> pending)
{
    async::Completer<std::optional<SyncDecisionList>> answer;
    openSyncConflictDialog(ctx, pending, [answer](std::optional<SyncDecisionList> r) { answer.complete(std::move(r)); });
    std::optional<SyncDecisionList> result = co_await answer;
    co_return result;
}

} // namespace pelmora::ui
