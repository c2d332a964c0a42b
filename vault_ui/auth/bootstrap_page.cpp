/*
 * Lets a device join a vault that already exists at a sync destination. The form holds the
 * destination, the connection details and the master password; typing, choosing a folder and
 * scanning a code all write to it. Choosing another destination rebuilds the section of fields,
 * and refresh() then copies the form's state into the status box and buttons, so it has to follow
 * each change. Waiting work runs in detached coroutines that check a QPointer before touching the
 * page again. If the remote reports several vaults, submitting asks which one is meant and runs
 * once more with that id.
 */
#include "vault_ui/auth/bootstrap_page.h"

#include "vault_ui/auth/auth_common.h"
#include "vault_ui/auth/auth_scaffold.h"

#include "app_core/services/auth/auth_service.h"
#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/settings/settings_providers.h"
#include "design_system/components/overlay_layer.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/icons/pelmora_logo.h"
#include "design_system/icons/zavix_icon.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/tokens/overlay_tokens.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/completer.h"
#include "platform/async/failure_of.h"
#include "platform/channels/method_channel.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/labels.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/save_file.h"
#include "vault_ui/utils/toasts.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <variant>

namespace pelmora::ui {

namespace {

// A rounded panel in a tint of the scheme: the scan card and the status boxes.
class TintPanel : public ThemedWidget {
public:
    TintPanel(ZavixColorRole tint, QWidget* parent) : ThemedWidget(parent), tint_(tint) {}
    void setTint(ZavixColorRole tint)
    {
        tint_ = tint;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kRadiusLg, kRadiusLg);
        p.fillPath(shape, scheme().role(tint_));
    }

private:
    // Kept as a role rather than a colour, so each paint resolves it against the scheme in force
    // at that moment.
    ZavixColorRole tint_;
};

// A destination tab: its label with room either side, in a box a little
// rounder than a row's.
struct DestinationTabMetrics {
    int padX = 12;
    int height = 34;
    qreal radius = 9;
    qreal selectedRing = 1.5;
};
constexpr DestinationTabMetrics kDestinationTab{};

// A vault of the picker: a shield, then the id.
struct VaultRowMetrics {
    int height = 44;
    qreal iconLeft = 12;
    qreal icon = 18;
    // The icon ends at 12 + 18 = 30, which leaves a gap of 12 before the text.
    int textLeft = 42;
    int textRight = 12;
};
constexpr VaultRowMetrics kVaultRow{};

// The picker sheet's grab handle.
struct SheetHandleMetrics {
    qreal width = 36;
    qreal height = 4;
    qreal top = 8;
};
constexpr SheetHandleMetrics kSheetHandle{};

// One destination tab: filled with the accent when chosen, outlined otherwise.
class DestinationTab : public ZavixInteractive {
public:
    DestinationTab(QString text, std::function<void()> onTap, QWidget* parent)
        : ZavixInteractive({.pointerCursor = true, .takesFocus = true, .keyActivation = true}, parent),
          text_(std::move(text)), onTap_(std::move(onTap))
    {
        setAccessibleName(text_);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        refreshInteractive();
    }
    void setSelected(bool selected)
    {
        selected_ = selected;
        update();
    }
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override
    {
        // Measured in the same demi-bold font that paintEvent uses; the regular weight could come
        // out narrower and clip the label. A label 60 wide gives a tab of 60 + 2 * 12 = 84 by 34.
        QFont f = ZavixTextStyles::label().font();
        f.setWeight(QFont::DemiBold);
        return {QFontMetrics(f).horizontalAdvance(text_) + 2 * kDestinationTab.padX, kDestinationTab.height};
    }

protected:
    void activate() override
    {
        if (onTap_)
            onTap_();
    }
    void paintEvent(QPaintEvent*) override
    {
        const ZavixColorScheme& s = scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, kDestinationTab.radius, kDestinationTab.radius);
        // A chosen tab is already filled with the accent, so an accent ring would vanish on it.
        // Its focus ring therefore uses onAccent and is drawn wider.
        if (selected_ && hasFocusRing())
            paintOutlinedPath(p, shape, s.accent, s.onAccent, kDestinationTab.selectedRing);
        else if (selected_)
            p.fillPath(shape, s.accent);
        else
            paintOutlinedRoundedRect(p, QRectF(rect()), kDestinationTab.radius, isHovered() ? s.hover : s.surface,
                                     hasFocusRing() ? s.accent : s.border);
        QFont f = ZavixTextStyles::label().font();
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(selected_ ? QColor(Qt::white) : s.text);
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    std::function<void()> onTap_;
    bool selected_ = false;
};

// One vault of the picker: a shield and the id in monospace.
class VaultRow : public ZavixInteractive {
public:
    VaultRow(QString id, std::function<void()> onTap, QWidget* parent)
        : ZavixInteractive({.pointerCursor = true, .takesFocus = true, .keyActivation = true}, parent),
          id_(std::move(id)), onTap_(std::move(onTap))
    {
        // Screen readers get the whole id, even where the painted one is shortened with an
        // ellipsis.
        setAccessibleName(id_);
        setFixedHeight(kVaultRow.height);
        refreshInteractive();
    }

protected:
    void activate() override
    {
        if (onTap_)
            onTap_();
    }
    void paintEvent(QPaintEvent*) override
    {
        const ZavixColorScheme& s = scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isHovered() || hasFocusRing()) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), kRadiusSm, kRadiusSm);
            p.fillPath(shape, s.hover);
        }
        const VaultRowMetrics& m = kVaultRow;
        paintIcon(p, QRectF(m.iconLeft, 0, m.icon, height()), ZavixIcons::shield, m.icon, s.textSecondary);
        p.setFont(ZavixTextStyles::monospace().font());
        p.setPen(s.text);
        // A row 300 wide leaves 300 - 42 - 12 = 246 for the id; a longer one is cut at the right.
        const QRect text(m.textLeft, 0, width() - m.textLeft - m.textRight, height());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(p.font()).elidedText(id_, Qt::ElideRight, text.width()));
    }

private:
    QString id_;
    std::function<void()> onTap_;
};

// The bottom sheet of the vault picker: at most 70 % of the window high.
class VaultSheet : public OverlayLayer {
public:
    VaultSheet(QWidget* context, QWidget* card)
        : OverlayLayer(context, dialogBarrier(brightnessOf(context)), true, kDialogMetrics.motion), card_(card)
    {
        setContent(card);
    }

protected:
    QRect contentGeometry() const override
    {
        // The sheet stands on the window's lower edge, as high as its card needs up to the limit.
        // In a window of 800 by 1000 it is 560 wide at x = 120; a card that needs 300 starts at y
        // = 700, and one that needs 900 is held to 700 and starts at y = 300.
        const int w = std::min(width(), 560);
        const int h = std::min(card_->heightForWidth(w), int(height() * 0.7));
        return QRect((width() - w) / 2, height() - h, w, h);
    }

private:
    QWidget* card_;
};

// Reports the height its layout needs at a given width, which VaultSheet uses to size the sheet.
// The layout is dereferenced without a check, so it must be installed before the sheet asks for
// its geometry.
class SheetCard : public ThemedWidget {
public:
    using ThemedWidget::ThemedWidget;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        const QRectF r(rect());
        // The shape runs one radius past the bottom edge, so its lower arcs fall outside the
        // widget and are clipped away.
        shape.addRoundedRect(r.adjusted(0, 0, 0, kRadius2xl), kRadius2xl, kRadius2xl); // square lower corners
        p.fillPath(shape, scheme().surfaceRaised);
        const SheetHandleMetrics& m = kSheetHandle;
        p.fillRect(QRectF(r.center().x() - m.width / 2, m.top, m.width, m.height), scheme().borderStrong);
    }
};

// S3 and OneDrive are reached by a scanned code only: their tabs show once a
// code of theirs was read, so the person sees what was read and can go back.
const SyncDestination kTabOrder[] = {SyncDestination::icloud,  SyncDestination::lan,         SyncDestination::webdav,
                                     SyncDestination::dropbox, SyncDestination::localFolder, SyncDestination::s3,
                                     SyncDestination::oneDrive};

// Decides both which tabs start hidden and which destination rebuildSection() remembers in
// codeTab_.
bool bootstrapTabByCodeOnly(SyncDestination destination)
{
    return destination == SyncDestination::s3 || destination == SyncDestination::oneDrive;
}

} // namespace

QCoro::Task<std::optional<QString>> pickFolderWithDialog(QWidget* context)
{
    QFileDialog* dialog = newFileDialog(context);
    // Directory mode makes the dialog return a folder; ShowDirsOnly, which has effect only in that
    // mode, also keeps files out of the list.
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    QCoro::Task<std::optional<QString>> chosen = awaitFileChosen(dialog);
    std::optional<QString> path = co_await chosen;
    co_return path;
}

// Shows one row per id, in the order given, and suspends until a row, Cancel, a dismissal or the
// destruction of the sheet completes the answer. The result is nullopt unless a row was chosen.
QCoro::Task<std::optional<QString>> chooseVaultInSheet(QWidget* context, QStringList ids)
{
    async::Completer<std::optional<QString>> chosen;
    auto* card = new SheetCard;
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(kSpace16, kSpace24, kSpace16, kSpace16);
    rows->setSpacing(kSpace4);
    rows->addWidget(authLabel(pick(context, "Multiple vaults on the remote — pick one", "远端有多个保险库,请选择"),
                              authStyle(15, 600), ZavixColorRole::text, card));
    rows->addSpacing(kSpace8);
    auto* layer = new VaultSheet(context, card);
    // The closures can run after the sheet has gone, so they reach it through a guarded pointer.
    const QPointer<VaultSheet> sheet(layer);
    // The completer is captured by value, here and in the destroyed handler, which relies on its
    // copies sharing one result with the one awaited below.
    const auto close = [sheet, chosen](std::optional<QString> id) {
        // The answer is given before the sheet closes, because closing can set off the handlers
        // below, and their nullopt must not arrive ahead of the chosen id.
        chosen.complete(id);
        if (sheet)
            sheet->close();
    };
    QWidget* first = nullptr;
    for (const QString& id : ids) {
        auto* row = new VaultRow(id, [close, id] { close(id); }, card);
        rows->addWidget(row);
        // Stays null when ids is empty, in which case Cancel receives the focus.
        first = first ? first : row;
    }
    rows->addSpacing(kSpace8);
    ZavixButton::Options ghost;
    ghost.variant = ZavixButtonVariant::ghost;
    ghost.fullWidth = true;
    auto* cancel = new ZavixButton(pick(context, "Cancel", "取消"), [close] { close(std::nullopt); }, ghost, card);
    rows->addWidget(cancel);
    QObject::connect(layer, &OverlayLayer::dismissed, layer, [close] { close(std::nullopt); });
    // Covers a sheet deleted without being dismissed, for instance along with its window;
    // otherwise the waiting coroutine would never resume. The application object is the context,
    // so the connection does not hang on the widget that is being destroyed.
    QObject::connect(layer, &QObject::destroyed, QCoreApplication::instance(),
                     [chosen] { chosen.complete(std::nullopt); });
    layer->open();
    (first ? first : cancel)->setFocus();
    std::optional<QString> id = co_await chosen;
    co_return id;
}

namespace {

// The channel is taken by value so that the coroutine frame owns a copy for the whole wait; a
// reference to the caller's lambda capture could dangle.
QCoro::Task<std::optional<QString>> askIcloudContainer(channels::MethodChannel channel)
{
    QCoro::Task<QVariant> call = channel.invokeMethod(QStringLiteral("containerURL"));
    const QVariant reply = co_await call;
    // A reply of another type, a null reply and an empty string all count as no container.
    if (reply.typeId() != QMetaType::QString || reply.toString().isEmpty())
        co_return std::nullopt;
    co_return reply.toString();
}

} // namespace

IcloudContainerProbe icloudContainerProbeOver(channels::Endpoint& endpoint)
{
    const channels::MethodChannel channel(endpoint, QStringLiteral("cn.lumotek.pelmora.icloud"));
    return [channel] { return askIcloudContainer(channel); };
}

BootstrapFromSyncPage::BootstrapFromSyncPage(rx::Container& container, QString location, QWidget* parent)
    : QWidget(parent), container_(container)
{
    scaffold_ = new AuthScaffold(container, std::move(location), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kNoMargins);
    outer->addWidget(scaffold_);

    auto* column = new QWidget;
    // Must be set before setContent(), which reads this limit and widens it by the reach of the
    // button shadow. The column is thus narrower than the scaffold's own 540.
    column->setMaximumWidth(460);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(kNoMargins);
    rows->setSpacing(kSpace0);
    rows->addWidget(new PelmoraLogo(56), 0, Qt::AlignHCenter);
    rows->addSpacing(kSpace16);
    rows->addWidget(authLabel(pick(this, "Connect to existing vault", "接入已有保险库"), ZavixTextStyles::display(),
                              ZavixColorRole::text, column, Qt::AlignHCenter));
    rows->addSpacing(kSpace6);
    rows->addWidget(authLabel(pick(this, "Connect this device to a synced vault you already set up on another device",
                                  "在新设备上接入您在原设备配置过的同步保险库"),
                              ZavixTextStyles::small(), ZavixColorRole::textSecondary, column, Qt::AlignHCenter));
    rows->addSpacing(kSpace20);

    // The scan card.
    auto* card = new TintPanel(ZavixColorRole::accentSoft, column);
    auto* cardRows = new QVBoxLayout(card);
    cardRows->setContentsMargins(kCardInsets);
    cardRows->setSpacing(kSpace8);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(kSpace8);
    heading->addWidget(new ZavixIcon(ZavixIcons::qr, 18, ZavixColorRole::accent, card));
    heading->addWidget(authLabel(pick(this, "Scan from another device", "从另一台设备扫码接入"), authStyle(14, 600),
                                 ZavixColorRole::text, card),
                       1);
    cardRows->addLayout(heading);
    cardRows->addWidget(authLabel(pick(this,
                                      "On the device you already set up, open Sync settings and show the QR code. "
                                      "Scanning it fills in the connection details — you still type the master "
                                      "password yourself.",
                                      "在已经装好的那台设备上打开「同步设置」,出示二维码,这里扫一下就自动填好连接信息 "
                                      "—— 主密码仍需你亲自输入。"),
                                  ZavixTextStyles::small(), ZavixColorRole::textSecondary, card));
    ZavixButton::Options scanOptions;
    scanOptions.size = ZavixButtonSize::sm;
    scanOptions.fullWidth = true;
    scanOptions.leadingIcon = ZavixIcons::qr;
    scan_ = new ZavixButton(pick(this, "Scan", "扫码"), [this] { scan(); }, scanOptions, card);
    cardRows->addWidget(scan_);
    rows->addWidget(card);
    rows->addSpacing(kSpace18);

    // The destination tabs.
    auto* tabRow = new QHBoxLayout;
    tabRow->setSpacing(kSpace8);
    for (SyncDestination d : kTabOrder) {
        QString label;
        switch (d) {
        case SyncDestination::icloud: label = QStringLiteral("iCloud"); break;
        case SyncDestination::lan: label = pick(this, "Local network", "局域网"); break;
        case SyncDestination::webdav: label = QStringLiteral("WebDAV"); break;
        case SyncDestination::dropbox: label = QStringLiteral("Dropbox"); break;
        case SyncDestination::localFolder: label = pick(this, "Local folder", "本地文件夹"); break;
        case SyncDestination::s3: label = QStringLiteral("S3"); break;
        case SyncDestination::oneDrive: label = QStringLiteral("OneDrive"); break;
        }
        auto* t = new DestinationTab(label, [this, d] { selectDestination(d); }, column);
        // The code-only tabs exist from the start but stay hidden until rebuildSection() shows one
        // of them.
        t->setVisible(!bootstrapTabByCodeOnly(d));
        // Entry i of tabs_ belongs to entry i of kTabOrder; tab() and rebuildSection() pair the
        // two lists by index, so both must keep the same order and length.
        tabs_.append(t);
        tabRow->addWidget(t);
    }
    tabRow->addStretch(1);
    rows->addLayout(tabRow);
    rows->addSpacing(kSpace14);

    // Keeps the section's place in the column while rebuildSection() swaps the widget inside it.
    sectionHolder_ = new QWidget(column);
    auto* sectionRows = new QVBoxLayout(sectionHolder_);
    sectionRows->setContentsMargins(kNoMargins);
    rows->addWidget(sectionHolder_);
    rows->addSpacing(kSpace14);

    ZavixInputOptions po;
    po.hint = pick(this, "Master password — same as the original device", "主密码 — 与原设备相同");
    po.prefixIcon = ZavixIcons::lock;
    po.obscure = true;
    // Each keystroke can change whether the form may be submitted, so the button is worked out
    // again each time.
    po.onChanged = [this](const QString& text) {
        form_.setMasterPassword(text);
        refresh();
    };
    // Enter does not pass through the button, so submit() repeats the canSubmit() check itself.
    po.onSubmitted = [this](const QString&) { submit(); };
    password_ = new ZavixInput(po, column);
    rows->addWidget(password_);

    errorRow_ = new QWidget(column);
    auto* errorLine = new QHBoxLayout(errorRow_);
    errorLine->setContentsMargins(kSpace0, kSpace10, kSpace0, kSpace0);
    errorLine->setSpacing(kSpace6);
    errorLine->addWidget(new ZavixIcon(ZavixIcons::alert, 14, ZavixColorRole::danger, errorRow_), 0, Qt::AlignTop);
    errorLabel_ = authLabel({}, ZavixTextStyles::caption(), ZavixColorRole::danger, errorRow_);
    errorLine->addWidget(errorLabel_, 1);
    errorRow_->hide();
    rows->addWidget(errorRow_);
    rows->addSpacing(kSpace18);

    ZavixButton::Options primary;
    primary.size = ZavixButtonSize::lg;
    primary.fullWidth = true;
    primary.trailingIcon = ZavixIcons::arrow;
    // Made without a handler; refresh() supplies one once the form can be submitted.
    submit_ = new ZavixButton(pick(this, "Connect and sync", "接入并同步"), {}, primary, column);
    rows->addWidget(submit_);
    scaffold_->setContent(column);

    setFocusProxy(scan_);
    // Both calls need the widgets above to exist: rebuildSection() chains the tab order through
    // password_ and submit_, and refresh() sets the handlers of scan_ and submit_.
    rebuildSection();
    refresh();
    // Started last, because a probe that finishes without suspending calls refresh() right away.
    runDetached(probeIcloud(), container.read(loggerProvider), QStringLiteral("iCloud probe failed: "));
}

QWidget* BootstrapFromSyncPage::tab(SyncDestination destination) const
{
    for (int i = 0; i < tabs_.size(); ++i) {
        if (kTabOrder[i] == destination)
            return tabs_[i];
    }
    return nullptr;
}

QList<ZavixInput*> BootstrapFromSyncPage::sectionInputs() const
{
    return sectionInputs_;
}

QString BootstrapFromSyncPage::statusText() const
{
    // Empty for the folder, WebDAV and Dropbox sections, which have no status box.
    return status_ ? status_->text() : QString();
}

void BootstrapFromSyncPage::selectDestination(SyncDestination destination)
{
    // Choosing the current tab again must not rebuild the section, since that would clear the text
    // in its fields.
    if (form_.destination == destination)
        return;
    form_.destination = destination;
    rebuildSection();
    refresh();
}

// Replaces the fields with those of form_.destination and marks the matching tab. The values live
// in form_, so they survive the swap although the new fields start without text. A new status box
// is blank, so the callers run refresh() afterwards.
void BootstrapFromSyncPage::rebuildSection()
{
    // Remembers the last code-only destination, so its tab stays reachable after another is
    // chosen. After an S3 code the S3 tab remains while WebDAV is selected; a later OneDrive code
    // hides S3 and shows OneDrive instead.
    if (bootstrapTabByCodeOnly(form_.destination))
        codeTab_ = form_.destination;
    for (int i = 0; i < tabs_.size(); ++i) {
        static_cast<DestinationTab*>(tabs_[i])->setSelected(kTabOrder[i] == form_.destination);
        if (bootstrapTabByCodeOnly(kTabOrder[i]))
            tabs_[i]->setVisible(codeTab_ == kTabOrder[i]);
    }
    if (section_) {
        // The call can come while a control of the old section is still in use, so deletion waits
        // for the event loop; hiding keeps the old section from showing beside the new one until
        // then.
        section_->hide();
        section_->deleteLater();
    }
    // Both refer to widgets of the old section. A null status_ also tells refresh() that the
    // section has no status box.
    sectionInputs_.clear();
    status_ = nullptr;
    section_ = new QWidget(sectionHolder_);
    auto* rows = new QVBoxLayout(section_);
    rows->setContentsMargins(kNoMargins);
    rows->setSpacing(kSpace12);

    // Makes a field that writes each edit to the form through store and then refreshes the page.
    // The callback is copied into the field's handler because it has to outlive this method.
    // Fields are recorded in the order they are made, which becomes their tab order.
    const auto input = [this](ZavixInputOptions o, std::function<void(const QString&)> store) {
        o.onChanged = [this, store](const QString& text) {
            store(text);
            refresh();
        };
        auto* field = new ZavixInput(o, section_);
        sectionInputs_.append(field);
        return field;
    };
    const auto statusBox = [this, rows] {
        auto* box = new TintPanel(ZavixColorRole::fill, section_);
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(kCardRowInsets);
        line->setSpacing(kSpace10);
        line->addWidget(new ZavixIcon(ZavixIcons::info, 16, ZavixColorRole::textSecondary, box), 0, Qt::AlignTop);
        status_ = authLabel({}, ZavixTextStyles::caption(), ZavixColorRole::textSecondary, box);
        line->addWidget(status_, 1);
        rows->addWidget(box);
    };

    switch (form_.destination) {
    case SyncDestination::icloud:
    case SyncDestination::lan:
    case SyncDestination::s3:
    // These four have nothing to type: iCloud depends on the probe, the others on a scanned code.
    // The box alone tells how far that has got.
    case SyncDestination::oneDrive: statusBox(); break;
    case SyncDestination::localFolder: {
        auto* line = new QHBoxLayout;
        line->setSpacing(kSpace8);
        ZavixInputOptions o;
        o.prefixIcon = ZavixIcons::folder;
        // A path already in the form appears as the hint, not as text, so an empty looking field
        // can still stand for a chosen folder. Typing replaces that path through setFolderPath().
        o.hint = form_.folderPath.isEmpty()
                     ? pick(this, "Sync folder path (iCloud / OneDrive shared drive)", "同步文件夹路径(iCloud / OneDrive 共享盘)")
                     : form_.folderPath;
        line->addWidget(input(o, [this](const QString& t) { form_.setFolderPath(t); }), 1);
        ZavixButton::Options secondary;
        secondary.variant = ZavixButtonVariant::secondary;
        line->addWidget(new ZavixButton(pick(this, "Browse", "浏览"), [this] { pickFolder(); }, secondary, section_));
        rows->addLayout(line);
        break;
    }
    case SyncDestination::webdav: {
        ZavixInputOptions url;
        url.prefixIcon = ZavixIcons::cloud;
        url.hint = pick(this, "WebDAV server URL", "WebDAV 服务器 URL") +
                   QStringLiteral(" (https://docs.example.org/pelmora/)");
        rows->addWidget(input(url, [this](const QString& t) { form_.setWebdavUrl(t); }));
        auto* line = new QHBoxLayout;
        line->setSpacing(kSpace12);
        ZavixInputOptions user;
        user.hint = pick(this, "Username", "用户名");
        line->addWidget(input(user, [this](const QString& t) { form_.setWebdavUser(t); }), 1);
        ZavixInputOptions pw;
        pw.hint = pick(this, "Password", "密码");
        pw.prefixIcon = ZavixIcons::lock;
        pw.obscure = true;
        line->addWidget(input(pw, [this](const QString& t) { form_.setWebdavPassword(t); }), 1);
        rows->addLayout(line);
        break;
    }
    case SyncDestination::dropbox: {
        ZavixInputOptions token;
        token.hint = pick(this, "Dropbox access token", "Dropbox 访问令牌");
        token.prefixIcon = ZavixIcons::sshKey;
        token.obscure = true;
        rows->addWidget(input(token, [this](const QString& t) { form_.setDropboxToken(t); }));
        rows->addWidget(authLabel(pick(this,
                                      "Showing the QR code on your set-up device is easier than copying the token by "
                                      "hand.",
                                      "在已装好的设备上打开「同步设置」出示二维码更省事,不用手抄令牌。"),
                                  ZavixTextStyles::small(), ZavixColorRole::textSecondary, section_));
        break;
    }
    }
    sectionHolder_->layout()->addWidget(section_);
    // Keyboard order: tabs, the section's fields, the password, submit.
    QWidget* previous = tabs_.last();
    // For WebDAV the chain runs from the last tab to URL, username, password, master password and
    // submit. Without fields, as for iCloud, it goes from the last tab straight to the master
    // password.
    for (ZavixInput* field : sectionInputs_) {
        setTabOrder(previous, field);
        previous = field;
    }
    setTabOrder(previous, password_);
    setTabOrder(password_, submit_);
}

// Brings the status box and the buttons in line with form_ without changing the form, so it may be
// called after any change and more often than needed.
void BootstrapFromSyncPage::refresh()
{
    if (status_) {
        // Depends on how rebuildSection() builds the box: the label's direct parent is the
        // TintPanel, and the panel holds exactly one icon.
        auto* box = static_cast<TintPanel*>(status_->parentWidget());
        ZavixIcon* glyph = box->findChild<ZavixIcon*>();
        if (form_.destination == SyncDestination::icloud) {
            // A missing path and an empty one both mean not ready.
            const bool ready = form_.icloudContainer && !form_.icloudContainer->isEmpty();
            box->setTint(ready ? ZavixColorRole::successSoft : ZavixColorRole::warningSoft);
            glyph->set(ready ? ZavixIcons::check : ZavixIcons::alert,
                       ready ? ZavixColorRole::success : ZavixColorRole::warning);
            status_->setColor(ready ? scaffold_->scheme().success : scaffold_->scheme().warning);
            // The order of the tests matters. Before the probe has answered there is no container
            // either, so the check for icloudProbed_ comes ahead of the texts that call iCloud
            // unavailable; the platform is tested next, since advice to sign in helps only where
            // iCloud exists.
            status_->setText(ready ? pick(this, "iCloud is ready — just enter your master password, no setup needed",
                                         "iCloud 已就绪 — 输入主密码即可接入,无需任何配置")
                             : !icloudProbed_
                                 ? pick(this, "Checking iCloud…", "正在检查 iCloud…")
                             : !kSystemHasICloud
                                 ? pick(this, "iCloud unavailable — not supported on this platform, use another method",
                                        "iCloud 不可用 — 本平台不支持,请改用其他方式")
                                 : pick(this,
                                       "iCloud unavailable — sign in to iCloud and enable iCloud Drive in System "
                                       "Settings, or use another method",
                                       "iCloud 不可用 — 请在系统设置登录 iCloud 并开启 iCloud 云盘,或改用其他方式"));
        } else if (form_.destination == SyncDestination::s3 || form_.destination == SyncDestination::oneDrive) {
            // Only a code leads here: what it carried is shown, never typed.
            const bool complete = form_.carriesEnough();
            box->setTint(complete ? ZavixColorRole::successSoft : ZavixColorRole::warningSoft);
            glyph->set(complete ? ZavixIcons::check : ZavixIcons::alert,
                       complete ? ZavixColorRole::success : ZavixColorRole::warning);
            status_->setColor(complete ? scaffold_->scheme().success : scaffold_->scheme().warning);
            // The incomplete case has to come first: the S3 text dereferences form_.carried and
            // its folder, so carriesEnough() must be false whenever either is missing for S3.
            if (!complete)
                status_->setText(pick(this, "This QR code lacks connection details — show a new one on your set-up device",
                                      "这个二维码缺少连接信息 —— 请在已装好的设备上重新出示"));
            else if (form_.destination == SyncDestination::s3)
                status_->setText(pick(this, "Connection details read from the QR code — S3 bucket ",
                                      "已从二维码读取连接信息 —— S3 存储桶 ") +
                                 *form_.carried->folder);
            else
                status_->setText(pick(this, "Connection details read from the QR code — OneDrive",
                                      "已从二维码读取连接信息 —— OneDrive"));
        } else {
            // Only the local network gets here, as the remaining destinations have no status box.
            // Host and port must both be present, because the text dereferences both.
            const bool known = form_.lanHost && form_.lanPort;
            box->setTint(known ? ZavixColorRole::successSoft : ZavixColorRole::fill);
            glyph->set(known ? ZavixIcons::check : ZavixIcons::info,
                       known ? ZavixColorRole::success : ZavixColorRole::textSecondary);
            status_->setColor(known ? std::optional<QColor>(scaffold_->scheme().success) : std::nullopt);
            status_->setText(known ? pick(this, "Connected to ", "已连上 ") + *form_.lanHost + QLatin1Char(':') +
                                         QString::number(*form_.lanPort)
                                   : pick(this,
                                         "Local network setup is scan-only — the connection details include a long "
                                         "certificate that is impractical to type.",
                                         "局域网接入只能扫码 —— 连接信息里含一段很长的证书,手抄不现实。"));
        }
    }
    // While a connection is running the button gets an empty handler; scan() checks the same flag
    // for calls that come another way.
    scan_->setOnPressed(form_.busy ? std::function<void()>() : [this] { scan(); });
    submit_->setOnPressed(form_.canSubmit() ? [this] { submit(); } : std::function<void()>());
    submit_->setLoading(form_.busy);
}

void BootstrapFromSyncPage::setError(const QString& text)
{
    // Kept beside the label because takeCode() reads it back to decide whether to report success.
    error_ = text;
    errorLabel_->setText(text);
    errorRow_->setVisible(!text.isEmpty());
}

void BootstrapFromSyncPage::setBusy(bool busy)
{
    // The flag is set through here, not directly, so that the scan button, the submit button and
    // its loading state change with it.
    form_.busy = busy;
    refresh();
}

QCoro::Task<> BootstrapFromSyncPage::probeIcloud()
{
    const QPointer<BootstrapFromSyncPage> self(this);
    std::optional<QString> path;
    try {
        // Read inside the try, so a provider that throws is treated like a probe that fails. The
        // callable stays in a local until its task ends, since a lambda that is itself a coroutine
        // keeps its captures in the lambda object, not in the coroutine frame.
        IcloudContainerProbe probe = container_.read(icloudContainerProbeProvider);
        QCoro::Task<std::optional<QString>> call = probe();
        path = co_await call;
    } catch (...) {
        path.reset(); // a failed call: not available
    }
    if (!self)
        co_return;
    // Set whatever the outcome: icloudProbed_ ends the "Checking" text, and the path, or its
    // absence, selects the one that replaces it.
    form_.icloudContainer = path;
    icloudProbed_ = true;
    refresh();
}

void BootstrapFromSyncPage::pickFolder()
{
    runDetached(pickFolderFlow(), container_.read(loggerProvider), QStringLiteral("folder choice failed: "));
}

QCoro::Task<> BootstrapFromSyncPage::pickFolderFlow()
{
    const QPointer<BootstrapFromSyncPage> self(this);
    FolderPicker picker = container_.read(folderPickerProvider);
    QCoro::Task<std::optional<QString>> call = picker(this);
    const std::optional<QString> folder = co_await call;
    // Without a chosen folder the form keeps the path it had.
    if (!self || !folder)
        co_return;
    form_.folderPath = *folder; // as chosen, not trimmed
    // The person may have moved to another tab while the dialog was open. The path is stored all
    // the same, but rebuilding then would clear the fields of a section it does not concern.
    if (form_.destination == SyncDestination::localFolder)
        rebuildSection(); // the field shows it as its placeholder
    refresh();
}

void BootstrapFromSyncPage::scan()
{
    // A code read now would change the form's destination and details while a connection is being
    // made from them.
    if (form_.busy)
        return;
    runDetached(scanFlow(), container_.read(loggerProvider), QStringLiteral("scan failed: "));
}

QCoro::Task<> BootstrapFromSyncPage::scanFlow()
{
    const QPointer<BootstrapFromSyncPage> self(this);
    PairingCodeScanner scanner = container_.read(pairingCodeScannerProvider);
    QCoro::Task<std::optional<PairingPayload>> call = scanner(this);
    const std::optional<PairingPayload> payload = co_await call;
    // Returns both when the page went away during the scan and when no code was read; in the
    // second case the form stays as it was.
    if (!self || !payload)
        co_return;
    takeCode(*payload);
}

void BootstrapFromSyncPage::takeCode(const PairingPayload& payload)
{
    // Cleared first, so that the check at the end sees only an error raised by this code.
    setError({});
    // Noted before apply(), which may switch the destination; only the comparison shows that a new
    // section is needed. The folder section is rebuilt even without a switch, since its path is a
    // hint fixed when the field is made. A local network code read on that tab needs only
    // refresh().
    const SyncDestination before = form_.destination;
    if (form_.apply(payload) == BootstrapForm::ScanOutcome::unsupportedKind)
        setError(pick(this, "That is not a Pelmora setup code", "这不是岚匣的接入二维码"));
    // The section is shown anew: its fields empty, the values held by the form.
    if (form_.destination != before || form_.destination == SyncDestination::localFolder)
        rebuildSection();
    refresh();
    if (error_.isEmpty())
        showSuccessToast(this, pick(this, "Connection details read from the QR code", "已从二维码读取连接信息"));
}

void BootstrapFromSyncPage::submit()
{
    if (!form_.canSubmit())
        return;
    // The first attempt names no vault; an id is passed only after the person has picked one.
    runDetached(submitFlow(std::nullopt), container_.read(loggerProvider), QStringLiteral("set-up failed: "));
}

// Runs one connection attempt. A failure that reports several vaults, on an attempt without a
// target, leads to the chooser and then to a second call with the picked id. Other failures become
// an error text. The page stays busy from the first attempt through the choice, and each way out
// that still has a page clears the flag.
QCoro::Task<> BootstrapFromSyncPage::submitFlow(std::optional<QString> target)
{
    const QPointer<BootstrapFromSyncPage> self(this);
    // Taken before the first wait, so the success path can still record the vault after the page,
    // and container_ with it, has been deleted.
    rx::Container& container = container_;
    setBusy(true);
    setError({});
    // Lives in the coroutine frame, which keeps the lambda's reference to it valid until the
    // service call has ended.
    const BootstrapFromSyncArgs request = form_.request(target);
    const std::exception_ptr failure = co_await async::failureOf(
        [&] { return container.notifier(authServiceProvider).bootstrapFromSync(request); });
    if (!failure) {
        // The vault is here and open whether or not the page still is.
        container.set(hasVaultProvider, true);
        container.set(hasAccountProvider, true);
        container.set(isUnlockedProvider, true);
        if (self) {
            // The three flags above are set before the navigation, so what is built for the new
            // location reads the finished state. Without a page nothing is navigated.
            self->setBusy(false);
            routerGo(container, QStringLiteral("/"));
        }
        co_return;
    }
    if (!self)
        co_return;
    const AuthState& state = container.read(authServiceProvider);
    const auto* authError = std::get_if<AuthError>(&state);
    // The service's error state is preferred for its core failure; the thrown exception is
    // examined only if the state holds no AuthError.
    const std::optional<CoreFailure> core = authError ? authError->core : coreFailureOf(failure);
    const std::optional<QStringList> ids = core ? multipleVaultsOf(*core) : std::nullopt;
    // ids is set only when the failure lists several vaults. If that happens again although a
    // target was given, it is shown as an error, so one submit opens the chooser at most once and
    // the recursion goes no deeper than the second call.
    if (!ids || target) {
        setError(authError ? authErrorMessage(AppLocalizations::of(this), *authError, QStringLiteral("bootstrap"))
                           : pick(this, "Connection failed. Please try again.", "接入失败,请重试。"));
        setBusy(false);
        co_return;
    }
    // A failure from here on still frees the page, then is passed on.
    std::optional<QString> picked;
    const std::exception_ptr handling = co_await async::failureOf([&]() -> QCoro::Task<> {
        VaultChooser chooser = container.read(vaultChooserProvider);
        QCoro::Task<std::optional<QString>> choosing = chooser(this, *ids);
        picked = co_await choosing;
        // The page may have closed while the person was choosing; submitFlow() uses the page from
        // its first lines, so it must not be called then.
        if (self && picked) {
            QCoro::Task<> again = submitFlow(picked);
            co_await again;
        }
    });
    if (!self)
        co_return;
    if (handling) {
        // Freed before the rethrow, as nothing after that runs here. The exception then travels to
        // runDetached(), which submit() gave the logger.
        setBusy(false);
        std::rethrow_exception(handling);
    }
    // The second attempt has already shown its own error if it failed, so no text is set here that
    // would replace it.
    if (picked) {
        setBusy(false);
        co_return;
    }
    // Reached only when the chooser returned no id; the form is untouched, so the person can
    // submit again.
    setError(pick(this, "Selection canceled", "已取消选择"));
    setBusy(false);
}

} // namespace pelmora::ui
