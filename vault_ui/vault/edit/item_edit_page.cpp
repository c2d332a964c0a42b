#include "vault_ui/vault/edit/item_edit_page.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/labels.h"
#include "vault_ui/mobile/adaptive_menu.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/utils/tap_row.h"
#include "vault_ui/utils/toasts.h"
#include "vault_ui/vault/edit/item_form_spec.h"
#include "vault_ui/vault/edit/smart_paste_picker.h"
#include "vault_ui/vault/edit/totp_qr.h"
#include "vault_ui/vault/item/attachments_section.h"
#include "vault_ui/vault/password_generator_popover.h"

#include "app_core/services/run_detached.h"
#include "app_core/services/service_providers.h"
#include "app_core/services/totp_service.h"
#include "app_core/services/vault_info_service.h"
#include "app_core/services/vault_service.h"
#include "app_core/services/watchtower_service.h"

#include "design_system/components/colored_password_controller.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/password_strength_meter.h"
#include "platform/memory/secret_copy.h"
#include "design_system/components/zavix_badge.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_card.h"
#include "design_system/components/zavix_field.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/icons/brand_favicon.h"
#include "vault_ui/vault/list/item_list_site_icons.h"
#include "design_system/icons/category_icon.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/theme.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace pelmora::ui {

namespace {

constexpr int kItemEditPageHeaderHeight = 50;
constexpr int kFormMax = 720;

bool zhOf(const QWidget* w)
{
    return AppLocalizations::of(w).isZh();
}

class HeaderBar : public ThemedWidget {
public:
    explicit HeaderBar(QWidget* parent) : ThemedWidget(parent) { setFixedHeight(kItemEditPageHeaderHeight); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), scheme().background);
        p.fillRect(QRect(0, height() - 1, width(), 1), scheme().divider);
    }
};

// The chip that shows a custom field's type and opens the type menu.
class FieldTypeSwitcher : public TapRow {
public:
    FieldTypeSwitcher(CustomFieldType type, std::function<void()> onTap, QWidget* parent)
        : TapRow(std::move(onTap), parent), type_(type)
    {
        setFixedSize(44, 28);
        setAccessibleName(customFieldTypeLabel(AppLocalizations::of(parent), type));
        refreshInteractive();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ZavixColorScheme& s = scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(isHovered() ? s.borderStrong : s.border, 1));
        p.setBrush(isHovered() ? s.hover : s.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        paintIcon(p, QRectF(8, 7, 14, 14), customFieldTypeSpec(type_).icon, 14, s.accent);
        paintIcon(p, QRectF(24, 8, 12, 12), ZavixIcons::chevronDown, 12, s.textSecondary);
    }

private:
    CustomFieldType type_;
};

// The collapsed "Add tag" pill, or its input while editing.
class AddTagChip : public ZavixInteractive {
public:
    AddTagChip(std::function<void(const QString&)> onAdd, QWidget* parent)
        : ZavixInteractive({.pointerCursor = true, .takesFocus = true, .keyActivation = true}, parent),
          onAdd_(std::move(onAdd))
    {
        label_ = pick(parent, QStringLiteral("Add tag"), QStringLiteral("添加标签"));
        setAccessibleName(label_);
        setFixedSize(int(textWidth(label_, zavixFont(11, 500))) + 34, 22);
        refreshInteractive();
    }

protected:
    void activate() override
    {
        // Editing: an input in the chip's place until Enter.
        ZavixInputOptions o;
        o.hint = pick(this, QStringLiteral("New tag"), QStringLiteral("新标签"));
        o.autofocus = true;
        // Without a controller the input would only show a value and take no typing.
        o.controller = new ZavixTextController(QString(), parentWidget());
        auto* input = new ZavixInput(o, parentWidget());
        o.controller->setParent(input);
        input->setFixedWidth(120);
        QPointer<AddTagChip> self(this);
        auto onAdd = onAdd_;
        QObject::connect(input, &ZavixInput::submitted, input, [input, self, onAdd](const QString& text) {
            input->hide();
            input->deleteLater();
            if (!text.trimmed().isEmpty()) {
                if (onAdd)
                    onAdd(text.trimmed());
                return;
            }
            // Nothing typed: the pill comes back in the input's place.
            if (!self)
                return;
            if (auto* layout = self->parentWidget()->layout())
                delete layout->replaceWidget(input, self);
            self->show();
            self->setFocus(Qt::OtherFocusReason);
        });
        // The layout hands back the chip's old slot, which is ours to free.
        if (auto* layout = parentWidget()->layout())
            delete layout->replaceWidget(this, input);
        hide();
        input->show();
        input->focusEditor();
    }
    void paintEvent(QPaintEvent*) override
    {
        const ZavixColorScheme& s = scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(isHovered() ? s.borderStrong : s.border, 1));
        p.setBrush(isHovered() ? s.hover : Qt::transparent);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
        paintIcon(p, QRectF(9, 5.5, 11, 11), ZavixIcons::plus, 11, s.textSecondary);
        drawElidedText(p, QRectF(23, 0, width() - 27, height()), label_, zavixFont(11, 500), s.textSecondary);
    }

private:
    QString label_;
    std::function<void(const QString&)> onAdd_;
};

// The grip of a custom-field row: pressing it and moving drags the row.
class DragHandle : public ThemedWidget {
public:
    using Moved = std::function<void(int fromIndex, QPoint globalPos, bool released)>;
    DragHandle(int index, Moved moved, QWidget* parent) : ThemedWidget(parent), index_(index), moved_(std::move(moved))
    {
        setFixedSize(18, 24);
        setCursor(Qt::OpenHandCursor);
        setAccessibleName(pick(parent, u"Drag to reorder", u"拖动以排序"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintIcon(p, QRectF(1, 4, 16, 16), ZavixIcons::dragHandle, 16, scheme().textTertiary);
    }
    void mousePressEvent(QMouseEvent*) override { setCursor(Qt::ClosedHandCursor); }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (moved_)
            moved_(index_, e->globalPosition().toPoint(), false);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        setCursor(Qt::OpenHandCursor);
        if (auto moved = moved_)
            moved(index_, e->globalPosition().toPoint(), true);
    }

private:
    int index_;
    Moved moved_;
};

// The "Save to" row of a new item.
class VaultPickerRow : public TapRow {
public:
    VaultPickerRow(QString name, std::function<void()> onTap, QWidget* parent)
        : TapRow(std::move(onTap), parent), name_(std::move(name))
    {
        label_ = pick(parent, QStringLiteral("Save to"), QStringLiteral("保存到"));
        setAccessibleName(label_ + QLatin1Char(' ') + name_);
        setFixedHeight(40);
        refreshInteractive();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ZavixColorScheme& s = scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(isHovered() ? s.borderStrong : s.border, 1));
        p.setBrush(isHovered() ? s.hover : s.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        const qreal cy = height() / 2.0;
        paintIcon(p, QRectF(14, cy - 8, 16, 16), ZavixIcons::shield, 16, s.accent);
        const QFont plain = zavixFont(13, 400);
        const qreal labelW = textWidth(label_, plain);
        drawElidedText(p, QRectF(38, 0, labelW + 1, height()), label_, plain, s.textSecondary);
        drawElidedText(p, QRectF(38 + labelW + 8, 0, width() - labelW - 84, height()), name_, zavixFont(13, 600), s.text);
        paintIcon(p, QRectF(width() - 30, cy - 8, 16, 16), ZavixIcons::chevronDown, 16, s.textSecondary);
    }

private:
    QString label_;
    QString name_;
};

// A warning glyph in the scheme's warning colour, following theme changes.
class WarningGlyph : public ThemedWidget {
public:
    explicit WarningGlyph(QWidget* parent) : ThemedWidget(parent) { setFixedSize(14, 16); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintIcon(p, QRectF(0, 2, 13, 13), ZavixIcons::alert, 13, scheme().warning);
    }
};

// Parsed pasted text never outlives its use.
void wipeGroups(QList<SmartPastePrefill>& groups)
{
    for (SmartPastePrefill& group : groups)
        group.wipe();
    groups.clear();
}

// A pasted block this long may hold a whole account.
constexpr qsizetype kPastedBlobMin = 16;

ZavixLabel* itemEditPageErrorLabel(QWidget* parent)
{
    ZavixTextStyle style;
    style.size = 12;
    auto* label = new ZavixLabel(QString(), style, ZavixColorRole::danger, parent);
    label->hide();
    return label;
}

} // namespace

ItemEditPage::ItemEditPage(rx::Container& container, std::optional<QString> itemId, ItemKind newKind, bool embedded,
                           QWidget* parent)
    : ThemedWidget(parent), container_(container), itemId_(std::move(itemId)), embedded_(embedded),
      isNew_(!itemId_)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(container_.scheduler().nowMs(), Qt::UTC);
    VaultItemFields start;
    start.kind = newKind;
    start.createdAt = now;
    start.updatedAt = now;
    if (isNew_) {
        start.id = QStringLiteral("draft");
        base_ = VaultItem(std::move(start));
    } else if (std::optional<VaultItem> cached = container_.notifier(vaultServiceProvider).get(*itemId_)) {
        base_ = *cached;
    } else {
        start.id = *itemId_;
        start.kind = ItemKind::login;
        start.title = pick(parent, QStringLiteral("New item"), QStringLiteral("新建条目"));
        base_ = VaultItem(std::move(start));
    }
    const EditorDraft d = draftFrom(base_);
    title_ = new ZavixTextController(d.title, this);
    username_ = new ZavixTextController(d.username, this);
    password_ = new ColoredPasswordController(d.password, this);
    password_->setEnabled(false);
    website_ = new ZavixTextController(d.website, this);
    notes_ = new ZavixTextController(d.notes, this);
    totp_ = new ZavixTextController(d.totp, this);
    for (const auto& [key, value] : d.extras)
        extras_.append({key, new ZavixTextController(value, this)});
    for (const CustomFieldDraft& row : d.customFields)
        rows_.append(makeRow(row));
    tags_ = d.tags;

    connect(title_, &ZavixTextController::textChanged, this, [this] { setTitleError(QString()); });
    connect(totp_, &ZavixTextController::textChanged, this, [this] { setTotpError(QString()); });
    connect(password_, &ZavixTextController::textChanged, this, [this] { onPasswordChanged(); });
    connect(title_, &ZavixTextController::textChanged, this,
            [this](const QString& text) { maybeExpandPastedBlob(text, title_); });
    connect(username_, &ZavixTextController::textChanged, this,
            [this](const QString& text) { maybeExpandPastedBlob(text, username_); });
    connect(website_, &ZavixTextController::textChanged, this, [this](const QString& text) {
        if (missingWebsite_ && !text.trimmed().isEmpty())
            setMissingWebsite(false);
    });

    setFocusPolicy(Qt::StrongFocus);
    auto shortcut = [this](const QKeySequence& keys, auto action) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { saveAndClose(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), [this] { saveAndClose(); });
    shortcut(QKeySequence(Qt::Key_Escape), [this] { maybePop(); });
}

ItemEditPage::~ItemEditPage()
{
    scoreTimer_.cancel();
}

EditableCustomField ItemEditPage::makeRow(const CustomFieldDraft& d)
{
    return {new ZavixTextController(d.label, this), new ZavixTextController(d.value, this), d.type, d.masked};
}

void ItemEditPage::releaseRow(EditableCustomField& row)
{
    row.label->deleteLater();
    row.value->deleteLater();
}

ZavixTextController* ItemEditPage::passwordText() const
{
    return password_;
}

ZavixTextController* ItemEditPage::extraText(const QString& key) const
{
    for (const auto& [k, c] : extras_) {
        if (k == key)
            return c;
    }
    return nullptr;
}

EditorDraft ItemEditPage::draft() const
{
    EditorDraft d;
    d.title = title_->text();
    d.username = username_->text();
    d.password = password_->text();
    d.website = website_->text();
    d.notes = notes_->text();
    d.totp = totp_->text();
    d.tags = tags_;
    for (const auto& [key, c] : extras_)
        d.extras.append({key, c->text()});
    for (const EditableCustomField& row : rows_)
        d.customFields.append({row.label->text(), row.type, row.value->text(), row.masked});
    return d;
}

bool ItemEditPage::isDirty() const
{
    return ui::isDirty(draft(), base_);
}

bool ItemEditPage::event(QEvent* event)
{
    // Built once the page stands in its window, whose language the texts follow.
    if (event->type() == QEvent::Show && !built_) {
        built_ = true;
        takePendingSmartPaste();
        build();
        // The detail is asked for once the first frame is up.
        if (!isNew_)
            QMetaObject::invokeMethod(this, [this] { loadDetail(); }, Qt::QueuedConnection);
        onPasswordChanged();
        // A new item starts with its title; an existing one keeps the page's keys.
        if (isNew_ && titleInput_)
            titleInput_->focusEditor();
        else
            setFocus();
    }
    return ThemedWidget::event(event);
}

void ItemEditPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), scheme().background);
}

void ItemEditPage::build()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* header = new HeaderBar(this);
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(16, 0, 16, 1);
    bar->setSpacing(8);
    if (smartPasteApplies()) {
        smartPaste_ = new ZavixButton(pick(this, QStringLiteral("Paste account info — fill automatically"),
                                           QStringLiteral("粘贴账号信息,自动填好")),
                                      [this] { fillFromClipboard(); },
                                      ZavixButtonOptions{.variant = ZavixButtonVariant::soft, .size = ZavixButtonSize::sm,
                                                         .leadingIcon = ZavixIcons::paste},
                                      header);
        bar->addWidget(smartPaste_);
    }
    bar->addStretch(1);
    cancel_ = new ZavixButton(pick(this, QStringLiteral("Cancel"), QStringLiteral("取消")), [this] { maybePop(); },
                              ZavixButtonOptions{.variant = ZavixButtonVariant::ghost, .size = ZavixButtonSize::sm},
                              header);
    primary_ = new ZavixButton(isNew_ ? pick(this, QStringLiteral("Create"), QStringLiteral("创建"))
                                      : pick(this, QStringLiteral("Save changes"), QStringLiteral("保存更改")),
                               [this] { saveAndClose(); },
                               ZavixButtonOptions{.size = ZavixButtonSize::sm, .leadingIcon = ZavixIcons::check}, header);
    // On a narrow window the smart-paste button gives way (its label is cut);
    // the two actions always read whole.
    for (ZavixButton* action : {cancel_, primary_}) {
        action->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        bar->addWidget(action);
    }
    if (smartPaste_) {
        smartPaste_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        smartPaste_->setToolTip(smartPaste_->label());
    }
    root->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // No stop of the Tab chain of its own: the fields inside are the stops.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    if (const Theme* theme = Theme::of(this))
        scroll->verticalScrollBar()->setStyle(theme->style());
    auto* body = new QWidget;
    body->setLocale(locale());
    auto* centre = new QHBoxLayout(body);
    centre->setContentsMargins(24, 20, 24, 32);
    form_ = new QWidget(body);
    form_->setMaximumWidth(kFormMax);
    column_ = new QVBoxLayout(form_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(14);
    centre->addStretch(1);
    centre->addWidget(form_, 100);
    centre->addStretch(1);
    scroll->setWidget(body);
    root->addWidget(scroll, 1);
    buildForm();
}

void ItemEditPage::buildForm()
{
    for (QWidget* w : form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        w->hide();
        w->deleteLater();
    }
    while (QLayoutItem* item = column_->takeAt(0))
        delete item;
    const bool zh = zhOf(this);
    const ItemKind k = base_.kind();

    if (isNew_) {
        vaultSlot_ = new QWidget(form_);
        new QVBoxLayout(vaultSlot_);
        vaultSlot_->layout()->setContentsMargins(0, 0, 0, 0);
        vaultSlot_->hide();
        column_->addWidget(vaultSlot_);
        if (!vaultScope_)
            vaultScope_ = std::make_unique<rx::WatchScope>(container_, [this] { rebuildVaultPicker(); });
        vaultScope_->rebuildNow();
    }

    // Title row: the kind's mark and the large title input.
    auto* titleRow = new QWidget(form_);
    auto* titleLine = new QHBoxLayout(titleRow);
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleLine->setSpacing(14);
    if (showsWebsiteRows(k)) {
        // Its colours come from the host the saved item will have: they stay
        // the same once it is saved.
        auto* mark = new BrandFavicon(websiteHost(website_->text()), title_->text(), QByteArray(), 56, 14, titleRow);
        mark->setObjectName(QStringLiteral("editorSiteIcon"));
        showSiteIcon(mark, container_, siteIconKey(base_));
        connect(title_, &ZavixTextController::textChanged, mark, [mark](const QString& t) { mark->setTitle(t); });
        connect(website_, &ZavixTextController::textChanged, mark,
                [mark](const QString& url) { mark->setHost(websiteHost(url)); });
        titleLine->addWidget(mark);
    } else {
        titleLine->addWidget(new CategoryIcon(categoryIconKey(k), 56, 14, titleRow));
    }
    ZavixInputOptions titleOptions;
    titleOptions.controller = title_;
    titleOptions.hint = titlePlaceholder(k).in(zh);
    titleOptions.large = true;
    titleOptions.error = !titleError_.isEmpty();
    titleOptions.textCapitalization = ZavixCapitalization::words;
    titleInput_ = new ZavixInput(titleOptions, titleRow);
    titleLine->addWidget(titleInput_, 1);
    column_->addWidget(titleRow);
    titleErrorLabel_ = itemEditPageErrorLabel(form_);
    column_->addWidget(titleErrorLabel_);
    setTitleError(titleError_);

    // The first card: account fields, kind fields, custom fields.
    auto* main = new QWidget;
    auto* mainColumn = new QVBoxLayout(main);
    mainColumn->setContentsMargins(0, 0, 0, 0);
    mainColumn->setSpacing(14);
    if (showsUsernameField(k)) {
        ZavixInputOptions o;
        o.controller = username_;
        o.hint = usernamePlaceholder(k).in(zh);
        o.keyboardType = ZavixKeyboardType::email;
        o.autofillHints = {QStringLiteral("username")};
        mainColumn->addWidget(new ZavixField(usernameLabel(k).in(zh), new ZavixInput(o)));
    }
    if (showsPasswordField(k)) {
        auto* suffix = new QWidget;
        auto* suffixLine = new QHBoxLayout(suffix);
        suffixLine->setContentsMargins(0, 0, 4, 0);
        suffixLine->setSpacing(0);
        auto* generator = new PasswordGeneratorPopover(
            container_, [this] { return password_->text(); }, [this](const QString& t) { password_->setText(t); },
            suffix);
        generator->setFieldMasked([this] { return !passwordShown_; });
        suffixLine->addWidget(generator);
        ZavixInputOptions o;
        o.controller = password_;
        o.hint = pick(this, QStringLiteral("Click the gear to generate a strong password"),
                      QStringLiteral("点击右侧齿轮自动生成强密码"));
        o.monospace = true;
        o.obscure = !passwordShown_;
        auto* input = new ZavixInput(o);
        auto* reveal = new ZavixIconButton(
            passwordShown_ ? ZavixIcons::eyeOff : ZavixIcons::eye, nullptr,
            passwordShown_ ? pick(this, QStringLiteral("Hide password"), QStringLiteral("隐藏密码"))
                           : pick(this, QStringLiteral("Show password"), QStringLiteral("显示密码")),
            28, false, suffix);
        QPointer<ZavixInput> guard(input);
        reveal->setOnPressed([this, guard, reveal] {
            passwordShown_ = !passwordShown_;
            password_->setEnabled(passwordShown_);
            if (guard)
                guard->setObscure(!passwordShown_);
            reveal->setIcon(passwordShown_ ? ZavixIcons::eyeOff : ZavixIcons::eye);
            reveal->setTooltipText(passwordShown_ ? pick(this, QStringLiteral("Hide password"), QStringLiteral("隐藏密码"))
                                                  : pick(this, QStringLiteral("Show password"), QStringLiteral("显示密码")));
        });
        suffixLine->addWidget(reveal);
        input->setSuffix(suffix);
        auto* box = new QWidget;
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(6);
        boxColumn->addWidget(input);
        meter_ = new PasswordStrengthMeter(score_, std::nullopt, std::nullopt, box);
        meter_->setVisible(!password_->text().isEmpty());
        boxColumn->addWidget(meter_);
        mainColumn->addWidget(new ZavixField(passwordLabel(k).in(zh), box));
    } else {
        meter_ = nullptr;
    }
    for (const ExtraFieldSpec& spec : kindExtraFields(k)) {
        const std::optional<QString> help = spec.help.en ? std::optional(spec.help.in(zh)) : std::nullopt;
        if (spec.concealed) {
            auto* slot = new QWidget;
            slot->setObjectName(QStringLiteral("concealed-") + QString::fromLatin1(spec.key));
            new QVBoxLayout(slot);
            slot->layout()->setContentsMargins(0, 0, 0, 0);
            fillConcealedExtra(slot, spec);
            mainColumn->addWidget(new ZavixField(spec.label.in(zh), slot, help));
            continue;
        }
        ZavixInputOptions o;
        o.controller = extraText(QString::fromLatin1(spec.key));
        o.hint = spec.placeholder.in(zh);
        o.monospace = spec.monospace;
        o.obscure = spec.masked;
        if (spec.maxLines > 1) {
            o.maxLines = spec.maxLines;
            o.minLines = 3;
            o.keyboardType = ZavixKeyboardType::multiline;
        }
        mainColumn->addWidget(new ZavixField(spec.label.in(zh), new ZavixInput(o), help));
    }
    totpInput_ = nullptr;
    totpScan_ = nullptr;
    totpErrorLabel_ = nullptr;
    websiteHint_ = nullptr;
    if (showsWebsiteRows(k)) {
        ZavixInputOptions web;
        web.controller = website_;
        web.hint = QStringLiteral("https://example.com");
        web.prefixIcon = ZavixIcons::globe;
        web.keyboardType = ZavixKeyboardType::url;
        web.autofillHints = {QStringLiteral("url")};
        auto* webBox = new QWidget;
        auto* webColumn = new QVBoxLayout(webBox);
        webColumn->setContentsMargins(0, 0, 0, 0);
        webColumn->setSpacing(6);
        webColumn->addWidget(new ZavixInput(web));
        websiteHint_ = new QWidget(webBox);
        auto* hintLine = new QHBoxLayout(websiteHint_);
        hintLine->setContentsMargins(2, 0, 0, 0);
        hintLine->setSpacing(6);
        hintLine->addWidget(new WarningGlyph(websiteHint_), 0, Qt::AlignTop);
        ZavixTextStyle hintStyle;
        hintStyle.size = 12;
        hintLine->addWidget(new ZavixLabel(pick(this, QStringLiteral("No website detected — add one so autofill can work"),
                                                QStringLiteral("没识别到网址 — 补上后登录时才能自动填充")),
                                           hintStyle, ZavixColorRole::warning, websiteHint_),
                            1);
        websiteHint_->setObjectName(QStringLiteral("missingWebsiteHint"));
        websiteHint_->setVisible(missingWebsite_);
        webColumn->addWidget(websiteHint_);
        mainColumn->addWidget(new ZavixField(pick(this, QStringLiteral("Website"), QStringLiteral("网址")), webBox));

        // The secret is masked until revealed; the scan button sits beside the reveal.
        auto* otpSuffix = new QWidget;
        auto* otpSuffixLine = new QHBoxLayout(otpSuffix);
        otpSuffixLine->setContentsMargins(0, 0, 4, 0);
        otpSuffixLine->setSpacing(0);
        auto* reveal = new ZavixIconButton(totpShown_ ? ZavixIcons::eyeOff : ZavixIcons::eye, nullptr,
                                           totpShown_ ? pick(this, QStringLiteral("Hide"), QStringLiteral("隐藏"))
                                                      : pick(this, QStringLiteral("Show"), QStringLiteral("显示")),
                                           28, false, otpSuffix);
        reveal->setObjectName(QStringLiteral("totpReveal"));
        otpSuffixLine->addWidget(reveal);
        totpScan_ = new ZavixIconButton(ZavixIcons::qr, nullptr,
                                        pick(this, QStringLiteral("Scan QR code"), QStringLiteral("扫描二维码")), 28,
                                        false, otpSuffix);
        totpScan_->setOnPressed([this] { scanTotpQr(); });
        otpSuffixLine->addWidget(totpScan_);
        ZavixInputOptions otp;
        otp.controller = totp_;
        otp.hint = pick(this, QStringLiteral("Paste setup key or scan QR code"), QStringLiteral("粘贴密钥或扫描二维码"));
        otp.monospace = true;
        otp.obscure = !totpShown_;
        otp.prefixIcon = ZavixIcons::qr;
        otp.suffix = otpSuffix;
        totpInput_ = new ZavixInput(otp);
        QPointer<ZavixInput> guard(totpInput_);
        reveal->setOnPressed([this, guard, reveal] {
            totpShown_ = !totpShown_;
            if (guard)
                guard->setObscure(!totpShown_);
            reveal->setIcon(totpShown_ ? ZavixIcons::eyeOff : ZavixIcons::eye);
            reveal->setTooltipText(totpShown_ ? pick(this, QStringLiteral("Hide"), QStringLiteral("隐藏"))
                                              : pick(this, QStringLiteral("Show"), QStringLiteral("显示")));
        });
        auto* otpBox = new QWidget;
        auto* otpColumn = new QVBoxLayout(otpBox);
        otpColumn->setContentsMargins(0, 0, 0, 0);
        otpColumn->setSpacing(4);
        otpColumn->addWidget(totpInput_);
        totpErrorLabel_ = itemEditPageErrorLabel(otpBox);
        otpColumn->addWidget(totpErrorLabel_);
        mainColumn->addWidget(new ZavixField(
            pick(this, QStringLiteral("One-Time Password"), QStringLiteral("一次性密码")), otpBox,
            pick(this, QStringLiteral("Enter the setup key or scan a QR code — codes are generated automatically after saving"),
                 QStringLiteral("输入密钥或扫描二维码,保存后自动生成动态验证码"))));
        setTotpError(totpError_);
    }
    customBox_ = new QWidget;
    mainColumn->addWidget(customBox_);
    auto* addField = new ZavixButton(pick(this, QStringLiteral("Add field"), QStringLiteral("添加字段")),
                                     [this] { addCustomField(); },
                                     ZavixButtonOptions{.variant = ZavixButtonVariant::ghost, .size = ZavixButtonSize::sm,
                                                        .leadingIcon = ZavixIcons::plus});
    mainColumn->addWidget(addField, 0, Qt::AlignLeft);
    column_->addWidget(new ZavixCard(main, false, 12, form_));
    rebuildCustomFields();

    // The second card: notes and tags.
    auto* second = new QWidget;
    auto* secondColumn = new QVBoxLayout(second);
    secondColumn->setContentsMargins(0, 0, 0, 0);
    secondColumn->setSpacing(14);
    ZavixInputOptions notes;
    notes.controller = notes_;
    notes.hint = pick(this, QStringLiteral("Notes — any Markdown or plain text"),
                      QStringLiteral("此处为备注开头 — 任意 Markdown / 多行说明"));
    notes.keyboardType = ZavixKeyboardType::multiline;
    notes.textCapitalization = ZavixCapitalization::sentences;
    notes.autocorrect = true;
    notes.minLines = k == ItemKind::secureNote ? 12 : 3;
    notes.maxLines = k == ItemKind::secureNote ? 40 : 16;
    secondColumn->addWidget(new ZavixField(pick(this, QStringLiteral("Notes"), QStringLiteral("备注")), new ZavixInput(notes)));
    tagsBox_ = new QWidget;
    secondColumn->addWidget(new ZavixField(pick(this, QStringLiteral("Tags"), QStringLiteral("标签")), tagsBox_));
    column_->addWidget(new ZavixCard(second, false, 12, form_));
    rebuildTags();

    attachmentsSlot_ = nullptr;
    attachments_ = nullptr;
    if (!isNew_) {
        attachmentsSlot_ = new QWidget(form_);
        attachmentsSlot_->setLayout(new QVBoxLayout);
        attachmentsSlot_->layout()->setContentsMargins(0, 0, 0, 0);
        column_->addWidget(attachmentsSlot_);
        rebuildAttachments();
    }

    if (!isNew_) {
        auto* trash = new ZavixButton(pick(this, QStringLiteral("Move to Trash"), QStringLiteral("移到回收站")),
                                      [this] { confirmTrash(); },
                                      ZavixButtonOptions{.variant = ZavixButtonVariant::ghost, .size = ZavixButtonSize::sm,
                                                         .leadingIcon = ZavixIcons::trash, .danger = true},
                                      form_);
        column_->addWidget(trash, 0, Qt::AlignHCenter);
    }
    column_->addStretch(1);
}

void ItemEditPage::fillConcealedExtra(QWidget* slot, const ExtraFieldSpec& spec)
{
    const QString key = QString::fromLatin1(spec.key);
    ZavixTextController* text = extraText(key);
    for (QWidget* w : slot->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        w->hide();
        w->deleteLater();
    }
    // A stored secret shows as one line of bullets, read-only, until revealed;
    // an empty field takes a pasted key at once.
    const bool shown = revealedExtras_.contains(key);
    const bool masked = !shown && text && !text->text().isEmpty();
    auto* reveal = new ZavixIconButton(shown ? ZavixIcons::eyeOff : ZavixIcons::eye, nullptr,
                                       shown ? pick(this, QStringLiteral("Hide"), QStringLiteral("隐藏"))
                                             : pick(this, QStringLiteral("Show"), QStringLiteral("显示")),
                                       28, false);
    reveal->setObjectName(QStringLiteral("reveal-") + key);
    ZavixInputOptions o;
    o.controller = text;
    o.hint = spec.placeholder.in(zhOf(this));
    o.monospace = spec.monospace;
    o.suffix = reveal;
    if (masked) {
        o.obscure = true;
        o.readOnly = true;
    } else if (spec.maxLines > 1) {
        o.maxLines = spec.maxLines;
        o.minLines = 3;
        o.keyboardType = ZavixKeyboardType::multiline;
    }
    slot->layout()->addWidget(new ZavixInput(o, slot));
    QPointer<QWidget> guard(slot);
    reveal->setOnPressed([this, guard, spec, key] {
        if (!guard)
            return;
        if (revealedExtras_.contains(key))
            revealedExtras_.remove(key);
        else
            revealedExtras_.insert(key);
        // After this press has finished with the button.
        QMetaObject::invokeMethod(
            this, [this, guard, spec] {
                if (guard)
                    fillConcealedExtra(guard, spec);
            },
            Qt::QueuedConnection);
    });
}

void ItemEditPage::rebuildAttachments()
{
    if (!attachmentsSlot_)
        return;
    if (attachments_) {
        attachments_->hide();
        attachments_->deleteLater();
    }
    attachments_ = new AttachmentsSection(container_, base_, attachmentsSlot_);
    attachmentsSlot_->layout()->addWidget(attachments_);
    QPointer<AttachmentsSection> section(attachments_);
    connect(attachments_, &AttachmentsSection::changed, this, [this, section] {
        if (section && section == attachments_ && !section->isBusy())
            refreshAttachments();
    });
}

void ItemEditPage::refreshAttachments()
{
    // Attachments are written at once, apart from the save; show what the
    // vault holds now, and keep it in the base the save starts from.
    QPointer<ItemEditPage> self(this);
    runDetached(
        [](QPointer<ItemEditPage> page, VaultService* service, QString id) -> QCoro::Task<void> {
            QCoro::Task<std::optional<VaultItem>> fetching = service->fetchDetail(id);
            const std::optional<VaultItem> stored = co_await fetching;
            if (!page || !stored)
                co_return;
            const auto ids = [](const QList<AttachmentMeta>& list) {
                QStringList out;
                for (const AttachmentMeta& a : list)
                    out.append(a.id);
                return out;
            };
            if (ids(stored->attachments()) == ids(page->base_.attachments()))
                co_return;
            VaultItemFields fields = page->base_.fields();
            fields.attachments = stored->attachments();
            page->base_ = VaultItem(std::move(fields));
            page->rebuildAttachments();
        }(self, &container_.notifier(vaultServiceProvider), base_.id()),
        container_.read(loggerProvider), QStringLiteral("Editor: attachments: "));
}

void ItemEditPage::rebuildCustomFields()
{
    if (!customBox_)
        return;
    for (QWidget* w : customBox_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        w->hide();
        w->deleteLater();
    }
    delete customBox_->layout();
    dropLine_ = nullptr;
    auto* layout = new QVBoxLayout(customBox_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    customBox_->setVisible(!rows_.isEmpty());
    typeChips_.clear();
    const bool zh = zhOf(this);
    for (int i = 0; i < rows_.size(); ++i) {
        EditableCustomField& row = rows_[i];
        const CustomFieldTypeSpec& spec = customFieldTypeSpec(row.type);
        auto* box = new QWidget(customBox_);
        box->setObjectName(QStringLiteral("customField"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(new DragHandle(
            i, [this](int from, QPoint global, bool released) { dragCustomField(from, global, released); }, box));
        auto* label = new QLineEdit(row.label->text(), box);
        label->setFrame(false);
        label->setFont(zavixFont(12, 600));
        label->setPlaceholderText(pick(this, QStringLiteral("Field name"), QStringLiteral("字段名")));
        label->setAttribute(Qt::WA_TranslucentBackground);
        ZavixTextController* labelText = row.label;
        connect(label, &QLineEdit::textEdited, labelText, [labelText](const QString& t) { labelText->setText(t); });
        line->addWidget(label, 1);
        auto* switcher = new FieldTypeSwitcher(row.type, [this, i] { openTypeMenu(i); }, box);
        typeChips_.append(switcher);
        line->addWidget(switcher);
        line->addWidget(new ZavixIconButton(ZavixIcons::close, [this, i] { removeCustomField(i); },
                                            pick(this, QStringLiteral("Delete"), QStringLiteral("删除")), 24, false, box));
        column->addLayout(line);

        ZavixInputOptions o;
        o.controller = row.value;
        o.hint = spec.placeholder.in(zh);
        o.prefixIcon = spec.icon;
        o.monospace = spec.monospace;
        o.obscure = spec.maskable && row.masked;
        if (spec.multiline) {
            o.minLines = 2;
            o.maxLines = 4;
            o.keyboardType = ZavixKeyboardType::multiline;
        }
        if (row.type == CustomFieldType::email)
            o.keyboardType = ZavixKeyboardType::email;
        if (row.type == CustomFieldType::url)
            o.keyboardType = ZavixKeyboardType::url;
        if (spec.maskable) {
            auto* slot = new QWidget;
            auto* slotLine = new QHBoxLayout(slot);
            slotLine->setContentsMargins(0, 0, 4, 0);
            slotLine->setSpacing(0);
            if (row.type == CustomFieldType::password) {
                ZavixTextController* value = row.value;
                auto* generator = new PasswordGeneratorPopover(
                    container_, [value] { return value->text(); }, [value](const QString& t) { value->setText(t); },
                    slot);
                generator->setFieldMasked([masked = row.masked] { return masked; });
                slotLine->addWidget(generator);
            }
            slotLine->addWidget(new ZavixIconButton(row.masked ? ZavixIcons::eye : ZavixIcons::eyeOff,
                                                    [this, i] {
                                                        rows_[i].masked = !rows_[i].masked;
                                                        rebuildCustomFields();
                                                    },
                                                    row.masked ? pick(this, QStringLiteral("Show"), QStringLiteral("显示"))
                                                               : pick(this, QStringLiteral("Hide"), QStringLiteral("隐藏")),
                                                    28, false, slot));
            o.suffix = slot;
        }
        column->addWidget(new ZavixInput(o, box));
        layout->addWidget(box);
    }
}

void ItemEditPage::rebuildTags()
{
    if (!tagsBox_)
        return;
    for (QWidget* w : tagsBox_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        w->hide();
        w->deleteLater();
    }
    delete tagsBox_->layout();
    auto* line = new QHBoxLayout(tagsBox_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    for (const QString& tag : tags_) {
        if (isHiddenTag(tag))
            continue;
        line->addWidget(new ZavixBadge(tag, ZavixBadgeTone::primary, std::nullopt, false,
                                       [this, tag] { removeTag(tag); }, tagsBox_));
    }
    line->addWidget(new AddTagChip([this](const QString& t) { addTagText(t); }, tagsBox_));
    line->addStretch(1);
}

void ItemEditPage::rebuildVaultPicker()
{
    const rx::AsyncValue<QList<VaultListEntry>>& listed = vaultScope_->watch(vaultListProvider);
    const rx::AsyncValue<QString>& current = vaultScope_->watch(currentVaultIdProvider);
    if (!vaultSlot_)
        return;
    if (vaultRow_) {
        vaultRow_->hide();
        vaultRow_->deleteLater();
    }
    vaults_.clear();
    // Nothing to choose while the list loads, fails or holds one vault.
    if (!listed.hasValue() || listed.value().size() < 2) {
        vaultSlot_->hide();
        return;
    }
    for (const VaultListEntry& v : listed.value())
        vaults_.append({v.id, v.name});
    QString shown = chosenVault_ ? *chosenVault_ : (current.hasValue() ? current.value() : vaults_.first().first);
    QString name = vaults_.first().second;
    bool found = false;
    for (const auto& [id, vaultName] : vaults_) {
        if (id == shown) {
            name = vaultName;
            found = true;
        }
    }
    shownVault_ = found ? shown : vaults_.first().first;
    vaultRow_ = new VaultPickerRow(name, [this] { openVaultMenu(); }, vaultSlot_);
    vaultSlot_->layout()->addWidget(vaultRow_);
    vaultSlot_->show();
}

void ItemEditPage::openVaultMenu()
{
    QList<AdaptiveMenuItem<QString>> items;
    for (const auto& [id, name] : vaults_)
        items.append({id, name, ZavixIcons::shield});
    AdaptiveMenuOptions options;
    options.anchor = vaultRow_;
    options.minWidth = 220;
    QPointer<ItemEditPage> self(this);
    QCoro::Task<std::optional<QString>> menu = showAdaptiveMenu(this, items, options, std::optional(shownVault_));
    menu.then([self](std::optional<QString> chosen) {
        if (self && chosen)
            self->chooseVault(*chosen);
    });
}

void ItemEditPage::chooseVault(const QString& vaultId)
{
    chosenVault_ = vaultId;
    if (vaultScope_)
        vaultScope_->rebuildNow();
}

void ItemEditPage::addCustomField()
{
    rows_.append(makeRow(CustomFieldDraft{}));
    rebuildCustomFields();
}

void ItemEditPage::removeCustomField(int index)
{
    if (index < 0 || index >= rows_.size())
        return;
    releaseRow(rows_[index]);
    rows_.removeAt(index);
    rebuildCustomFields();
}

void ItemEditPage::openTypeMenu(int index)
{
    if (index < 0 || index >= rows_.size() || !customBox_)
        return;
    QList<AdaptiveMenuItem<CustomFieldType>> items;
    for (const CustomFieldTypeSpec& s : customFieldTypeSpecs())
        items.append({s.type, customFieldTypeLabel(AppLocalizations::of(this), s.type), s.icon});
    AdaptiveMenuOptions options;
    if (index < typeChips_.size())
        options.anchor = typeChips_[index];
    options.minWidth = 180;
    QPointer<ItemEditPage> self(this);
    QCoro::Task<std::optional<CustomFieldType>> menu =
        showAdaptiveMenu(this, items, options, std::optional(rows_[index].type));
    menu.then([self, index](std::optional<CustomFieldType> chosen) {
        if (self && chosen && index < self->rows_.size())
            self->setCustomFieldType(index, *chosen);
    });
}

void ItemEditPage::setCustomFieldType(int index, CustomFieldType type)
{
    if (index < 0 || index >= rows_.size())
        return;
    // The mask stays as it was: a new row switched to password stays visible.
    rows_[index].type = type;
    rebuildCustomFields();
}

void ItemEditPage::dragCustomField(int from, QPoint globalPos, bool released)
{
    if (!customBox_ || !customBox_->layout())
        return;
    // The gap the pointer is over: before the first row whose middle lies below it.
    const int y = customBox_->mapFromGlobal(globalPos).y();
    int to = int(rows_.size());
    QLayout* layout = customBox_->layout();
    for (int i = 0; i < layout->count(); ++i) {
        const QRect r = layout->itemAt(i)->geometry();
        if (y < r.center().y()) {
            to = i;
            break;
        }
    }
    if (!dropLine_) {
        dropLine_ = new QWidget(customBox_);
        dropLine_->setAutoFillBackground(true);
        QPalette pal = dropLine_->palette();
        pal.setColor(QPalette::Window, scheme().accent);
        dropLine_->setPalette(pal);
    }
    if (released) {
        dropLine_->hide();
        if (to != from && to != from + 1)
            moveCustomField(from, to);
        return;
    }
    const int lineY = to < layout->count() ? layout->itemAt(to)->geometry().top() - 6
                                           : layout->itemAt(layout->count() - 1)->geometry().bottom() + 5;
    dropLine_->setGeometry(0, std::max(0, lineY), customBox_->width(), 2);
    dropLine_->show();
    dropLine_->raise();
}

void ItemEditPage::moveCustomField(int from, int to)
{
    if (from < 0 || from >= rows_.size() || to < 0 || to > rows_.size())
        return;
    if (from < to)
        --to;
    rows_.move(from, to);
    rebuildCustomFields();
}

void ItemEditPage::addTagText(const QString& text)
{
    if (addTag(tags_, text))
        rebuildTags();
    else
        rebuildTags();  // the input goes back to the pill either way
}

void ItemEditPage::removeTag(const QString& tag)
{
    tags_.removeOne(tag);
    rebuildTags();
}

void ItemEditPage::setTitleError(const QString& text)
{
    titleError_ = text;
    if (titleErrorLabel_) {
        titleErrorLabel_->setText(text);
        titleErrorLabel_->setVisible(!text.isEmpty());
    }
    if (titleInput_)
        titleInput_->setError(!text.isEmpty());
}

void ItemEditPage::setTotpError(const QString& text)
{
    totpError_ = text;
    if (totpErrorLabel_) {
        totpErrorLabel_->setText(text);
        totpErrorLabel_->setVisible(!text.isEmpty());
    }
    if (totpInput_)
        totpInput_->setError(!text.isEmpty());
}

void ItemEditPage::onPasswordChanged()
{
    scoreTimer_.cancel();
    const QString text = password_->text();
    if (meter_)
        meter_->setVisible(!text.isEmpty());
    if (text.isEmpty()) {
        score_ = 0;
        if (meter_)
            meter_->setScore(0);
        return;
    }
    const int ticket = ++scoreTicket_;
    QPointer<ItemEditPage> self(this);
    // The timer and the request may be the last to hold this text (a
    // cancelled timer keeps its callback until its time): they wipe it.
    scoreTimer_ = container_.scheduler().singleShot(200, [self, copy = SecretCopy(text), ticket] {
        if (!self)
            return;
        runDetached(
            [](QPointer<ItemEditPage> page, std::shared_ptr<PasswordGeneratorService> service, SecretCopy value,
               int t) -> QCoro::Task<void> {
                QCoro::Task<int> call = service->evaluateScore(value.text());
                const int score = co_await call;
                if (!page || page->scoreTicket_ != t)
                    co_return;
                page->score_ = std::clamp(score, 0, 4);
                if (page->meter_)
                    page->meter_->setScore(page->score_);
            }(self, self->container_.read(passwordGeneratorServiceProvider), copy, ticket),
            self->container_.read(loggerProvider), QStringLiteral("editor strength: "));
    });
}

void ItemEditPage::loadDetail()
{
    QPointer<ItemEditPage> self(this);
    runDetached(
        [](QPointer<ItemEditPage> page, rx::Container* c, QString id) -> QCoro::Task<void> {
            QCoro::Task<std::optional<VaultItem>> fetch = c->notifier(vaultServiceProvider).fetchDetail(id);
            const std::optional<VaultItem> detail = co_await fetch;
            if (!page || !detail)
                co_return;
            page->applyDetail(*detail);
        }(self, &container_, *itemId_),
        container_.read(loggerProvider), QStringLiteral("editor detail: "));
}

void ItemEditPage::applyDetail(const VaultItem& detail)
{
    EditorDraft d = draft();
    fillFromDetail(d, detail);
    const bool kindChanged = detail.kind() != base_.kind();
    base_ = detail;
    detailLoaded_ = true;
    username_->setText(d.username);
    password_->setText(d.password);
    notes_->setText(d.notes);
    totp_->setText(d.totp);
    website_->setText(d.website);
    // The form follows the kind the detail reports.
    QList<std::pair<QString, ZavixTextController*>> extras;
    for (const auto& [key, value] : d.extras) {
        ZavixTextController* c = extraText(key);
        if (!c)
            c = new ZavixTextController(QString(), this);
        c->setText(value);
        extras.append({key, c});
    }
    for (const auto& [key, c] : extras_) {
        if (!std::any_of(extras.begin(), extras.end(), [&](const auto& e) { return e.second == c; }))
            c->deleteLater();
    }
    extras_ = extras;
    for (qsizetype i = rows_.size(); i < d.customFields.size(); ++i)
        rows_.append(makeRow(d.customFields[i]));
    if (kindChanged && built_) {
        buildForm();
    } else {
        rebuildCustomFields();
        rebuildAttachments();
        // A secret that arrived with the detail is masked like a cached one.
        for (const ExtraFieldSpec& spec : kindExtraFields(base_.kind())) {
            if (!spec.concealed || !form_)
                continue;
            if (auto* slot = form_->findChild<QWidget*>(QStringLiteral("concealed-") + QString::fromLatin1(spec.key)))
                fillConcealedExtra(slot, spec);
        }
    }
}

bool ItemEditPage::smartPasteApplies() const
{
    return isNew_ && base_.kind() == ItemKind::login;
}

void ItemEditPage::setMissingWebsite(bool missing)
{
    missingWebsite_ = missing;
    if (websiteHint_)
        websiteHint_->setVisible(missing);
}

void ItemEditPage::applySmartPaste(const SmartPastePrefill& group)
{
    // Found parts overwrite; a title or notes the user already has stay.
    applyingPaste_ = true;
    if (group.url)
        website_->setText(*group.url);
    if (group.username)
        username_->setText(*group.username);
    if (group.password)
        password_->setText(*group.password);
    if (group.title && !group.title->isEmpty() && title_->text().trimmed().isEmpty())
        title_->setText(*group.title);
    if (group.notes && notes_->text().trimmed().isEmpty())
        notes_->setText(*group.notes);
    applyingPaste_ = false;
    setMissingWebsite(website_->text().trimmed().isEmpty());
}

void ItemEditPage::takePendingSmartPaste()
{
    if (!smartPasteApplies())
        return;
    std::optional<SmartPastePrefill> pending = container_.read(pendingSmartPastePrefillProvider);
    if (!pending)
        return;
    // Filled before the first frame; the hand-over ends once it is up.
    applySmartPaste(*pending);
    pending->wipe();
    QPointer<ItemEditPage> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            self->container_.set(pendingSmartPastePrefillProvider, std::nullopt);
            showSuccessToast(self, pick(self, QStringLiteral("Filled in automatically — review, then save"),
                                        QStringLiteral("已自动填好,请核对后保存")));
        },
        Qt::QueuedConnection);
}

void ItemEditPage::fillFromClipboard()
{
    QPointer<ItemEditPage> self(this);
    runDetached(
        [](QPointer<ItemEditPage> page, std::shared_ptr<ClipboardAdapter> clipboard) -> QCoro::Task<void> {
            QCoro::Task<std::optional<QString>> reading = clipboard->getText();
            std::optional<QString> text = co_await reading;
            QList<SmartPastePrefill> groups = parseSmartPasteGroups(text.value_or(QString()));
            if (text)
                wipeSmartPasteText(*text);
            if (!page) {
                wipeGroups(groups);
                co_return;
            }
            if (groups.isEmpty()) {
                showSuccessToast(page, pick(page, QStringLiteral("No recognizable account info in the clipboard"),
                                            QStringLiteral("剪贴板里没有可识别的账号信息")));
                co_return;
            }
            QCoro::Task<std::optional<SmartPastePrefill>> picking = pickSmartPasteGroup(page, groups);
            std::optional<SmartPastePrefill> picked = co_await picking;
            wipeGroups(groups);
            if (picked && page) {
                page->applySmartPaste(*picked);
                showSuccessToast(page, pick(page, QStringLiteral("Filled in automatically — review, then save"),
                                            QStringLiteral("已自动填好,请核对后保存")));
            }
            if (picked)
                picked->wipe();
        }(self, container_.read(clipboardAdapterProvider)),
        container_.read(loggerProvider), QStringLiteral("Editor: smart paste failed: "));
}

void ItemEditPage::maybeExpandPastedBlob(const QString& text, ZavixTextController* field)
{
    if (applyingPaste_ || !smartPasteApplies() || text.size() < kPastedBlobMin)
        return;
    QList<SmartPastePrefill> groups = parseSmartPasteGroups(text);
    if (groups.isEmpty() || groups.first().accountPartCount() < 2) {
        wipeGroups(groups);
        return;
    }
    QPointer<ItemEditPage> self(this);
    QPointer<ZavixTextController> target(field);
    runDetached(
        [](QPointer<ItemEditPage> page, QPointer<ZavixTextController> received,
           QList<SmartPastePrefill> found) -> QCoro::Task<void> {
            QCoro::Task<std::optional<SmartPastePrefill>> picking = pickSmartPasteGroup(page, found);
            std::optional<SmartPastePrefill> picked = co_await picking;
            wipeGroups(found);
            if (!picked || !page)
                co_return;
            // The blob goes; a title found in it takes its place.
            page->applyingPaste_ = true;
            if (received)
                received->setText(QString());
            page->applyingPaste_ = false;
            page->applySmartPaste(*picked);
            picked->wipe();
            showSuccessToast(page, pick(page, QStringLiteral("Filled in automatically — review, then save"),
                                        QStringLiteral("已自动填好,请核对后保存")));
        }(self, target, std::move(groups)),
        container_.read(loggerProvider), QStringLiteral("Editor: smart paste failed: "));
}

void ItemEditPage::scanTotpQr()
{
    QPointer<ItemEditPage> self(this);
    runDetached(
        [](QPointer<ItemEditPage> page, QPointer<ZavixIconButton> button, rx::Container* container) -> QCoro::Task<void> {
            QCoro::Task<std::optional<QString>> picking = pickTotpFromQr(page, button, *container);
            const std::optional<QString> found = co_await picking;
            // Checked by the save, not here.
            if (found && page)
                page->totp_->setText(*found);
        }(self, QPointer<ZavixIconButton>(totpScan_), &container_),
        container_.read(loggerProvider), QStringLiteral("Editor: QR scan failed: "));
}

QCoro::Task<bool> ItemEditPage::validate()
{
    if (title_->text().trimmed().isEmpty()) {
        setTitleError(pick(this, QStringLiteral("Title cannot be empty"), QStringLiteral("标题不能为空")));
        co_return false;
    }
    setTitleError(QString());
    const QString secret = totp_->text().trimmed();
    if (!secret.isEmpty()) {
        QPointer<ItemEditPage> self(this);
        std::shared_ptr<TotpService> service = container_.read(totpServiceProvider);
        bool ok = true;
        try {
            QCoro::Task<TotpResult> call = service->generate(secret);
            co_await call;
        } catch (...) {
            ok = false;
        }
        if (!self)
            co_return false;
        if (!ok) {
            setTotpError(pick(this,
                              QStringLiteral("Couldn't read this key — check and paste it again, or scan the QR code"),
                              QStringLiteral("无法识别这个密钥 — 请检查后重新粘贴,或直接扫描二维码")));
            co_return false;
        }
    }
    setTotpError(QString());
    co_return true;
}

QCoro::Task<bool> ItemEditPage::save()
{
    // One save at a time: a second click or Ctrl+Enter while the first still
    // checks the one-time key would create the item twice.
    if (saving_ || closing_)
        co_return false;
    saving_ = true;
    QPointer<ItemEditPage> self(this);
    QCoro::Task<bool> checking = validate();
    const bool valid = co_await checking;
    if (!self)
        co_return false;
    saving_ = false;
    if (!valid)
        co_return false;
    if (!isNew_ && !detailLoaded_) {
        showWarningToast(this, pick(this, QStringLiteral("Loading item details — please wait before saving"),
                                    QStringLiteral("正在加载条目详情,请稍候再保存")));
        co_return false;
    }
    VaultService& vault = container_.notifier(vaultServiceProvider);
    const EditorDraft d = draft();
    if (isNew_) {
        const qint64 ms = container_.scheduler().nowMs();
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        // Microseconds: the clock's milliseconds and the monotonic part below.
        const qint64 micros = ms * 1000 + (QDateTime::currentMSecsSinceEpoch() % 1000);
        vault.create(buildNewItem(d, base_.kind(), now, micros, chosenVault_));
        showSuccessToast(this, pick(this, QStringLiteral("Created"), QStringLiteral("已创建")));
    } else {
        vault.update(buildUpdatedItem(base_, d));
        showSuccessToast(this, pick(this, QStringLiteral("Changes saved"), QStringLiteral("已保存更改")));
    }
    if (container_.exists(watchtowerReportProvider))
        container_.invalidate(watchtowerReportProvider);
    co_return true;
}

QString ItemEditPage::leaveWhat() const
{
    return leavePromptSubject(zhOf(this), isNew_, itemKindLabel(AppLocalizations::of(this), base_.kind()), base_.title());
}

QCoro::Task<bool> ItemEditPage::confirmExit()
{
    if (!isDirty())
        co_return true;
    QPointer<ItemEditPage> self(this);
    const bool zh = zhOf(this);
    ConfirmDialogOptions options;
    options.cancelLabel = zh ? QStringLiteral("取消") : QStringLiteral("Cancel");
    options.secondaryLabel = zh ? QStringLiteral("不保存") : QStringLiteral("Don't save");
    options.tone = HintToneSeed::warning;
    QCoro::Task<ConfirmDialog::Result> asking = ConfirmDialog::show(
        this, zh ? QStringLiteral("保存") : QStringLiteral("Save"),
        zh ? QStringLiteral("如果不保存,%1 的更改将丢失。").arg(leaveWhat())
           : QStringLiteral("If you don't save, changes to %1 will be lost.").arg(leaveWhat()),
        zh ? QStringLiteral("是否要保存您所做的更改?") : QStringLiteral("Save your changes?"), options);
    const ConfirmDialog::Result answer = co_await asking;
    if (!self || !answer)
        co_return false;
    if (!*answer)
        co_return true;
    QCoro::Task<bool> saving = self->save();
    const bool saved = co_await saving;
    co_return saved;
}

void ItemEditPage::saveAndClose()
{
    QPointer<ItemEditPage> self(this);
    runDetached(
        [](QPointer<ItemEditPage> page) -> QCoro::Task<void> {
            QCoro::Task<bool> saving = page->save();
            const bool saved = co_await saving;
            if (saved && page)
                page->close();
        }(self),
        container_.read(loggerProvider), QStringLiteral("editor save: "));
}

void ItemEditPage::maybePop()
{
    QPointer<ItemEditPage> self(this);
    runDetached(
        [](QPointer<ItemEditPage> page) -> QCoro::Task<void> {
            QCoro::Task<bool> asking = page->confirmExit();
            const bool leave = co_await asking;
            if (leave && page)
                page->close();
        }(self),
        container_.read(loggerProvider), QStringLiteral("editor leave: "));
}

void ItemEditPage::close()
{
    if (closing_)
        return;
    closing_ = true;
    if (embedded_) {
        if (isNew_)
            container_.set(creatingNewItemKindProvider, std::nullopt);
        else
            container_.set(editingItemIdProvider, std::nullopt);
    } else if (container_.exists(appRouterProvider)) {
        if (const std::shared_ptr<AppRouter> router = container_.read(appRouterProvider))
            router->pop();
    }
    emit closed();
}

void ItemEditPage::confirmTrash()
{
    QPointer<ItemEditPage> self(this);
    runDetached(
        [](QPointer<ItemEditPage> page) -> QCoro::Task<void> {
            const bool zh = zhOf(page);
            const QString title = page->base_.title();
            ConfirmDialogOptions options;
            options.cancelLabel = zh ? QStringLiteral("取消") : QStringLiteral("Cancel");
            options.dangerConfirm = true;
            options.icon = ZavixIcons::trash;
            options.tone = HintToneSeed::danger;
            QCoro::Task<ConfirmDialog::Result> asking = ConfirmDialog::show(
                page, zh ? QStringLiteral("移到回收站") : QStringLiteral("Move to Trash"),
                zh ? QStringLiteral("可以在回收站恢复,30 天后会被永久删除。")
                   : QStringLiteral("You can restore it from Trash. It will be permanently deleted after 30 days."),
                zh ? QStringLiteral("将「%1」移到回收站?").arg(title) : QStringLiteral("Move \"%1\" to Trash?").arg(title),
                options);
            const ConfirmDialog::Result answer = co_await asking;
            if (!page || !answer || !*answer)
                co_return;
            page->container_.notifier(vaultServiceProvider).deleteItem(*page->itemId_);
            showFailureToast(page, zh ? QStringLiteral("已移到回收站") : QStringLiteral("Moved to Trash"));
            page->close();
        }(self),
        container_.read(loggerProvider), QStringLiteral("editor trash: "));
}

} // namespace pelmora::ui
