// The editor's form: the title row, the account card with the kind's
// fields and the custom fields, the notes card with the tags, and the
// concealed kind fields.
#include "vault_ui/vault/edit/item_edit_page.h"

#include "vault_ui/common/site_icons.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/l10n/labels.h"
#include "vault_ui/utils/display_labels.h"
#include "vault_ui/vault/edit/item_form_spec.h"
#include "vault_ui/vault/edit/totp_qr.h"
#include "vault_ui/vault/password_generator_popover.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"

#include "design_system/components/colored_password_controller.h"
#include "design_system/components/password_strength_meter.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_card.h"
#include "design_system/components/zavix_field.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_text_controller.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/category_icon.h"
#include "design_system/icons/zavix_icon.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/painting.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

namespace pelmora::ui {

namespace {


// Builds the editor's form from top to bottom and can do so again at any time. buildForm clears
// the old widgets, then has one method per part add its rows to column_. What the user typed
// survives because the text controllers, tags, error texts and reveal flags belong to the page,
// and new widgets are only bound to them. The custom-field rows live in their editor instead, so
// they are parked in unshownCustomFields_ between two builds. Widget pointers are set anew or
// nulled in each build, since the old widgets are about to be deleted.
ZavixLabel* itemEditPageErrorLabel(QWidget* parent)
{
    ZavixTextStyle style;
    style.size = 12;
    auto* label = new ZavixLabel(QString(), style, ZavixColorRole::danger, parent);
    label->hide();
    return label;
}

} // namespace

void ItemEditPage::buildForm()
{
    // The rows outlive the editor that shows them.
    if (customFields_)
        unshownCustomFields_ = customFields_->fields();
    // Runs before any new row is made, so only old widgets are caught. Deletion waits for the
    // event loop, because a rebuild may start from a handler of one of them; hiding takes them off
    // the screen meanwhile. Direct children are enough, as their own children go with them.
    for (QWidget* w : form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        w->hide();
        w->deleteLater();
    }
    // Deleting a layout item does not delete its widget; that was seen to above. Without this the
    // old items would keep their places in the column until the widgets are really gone.
    while (QLayoutItem* item = column_->takeAt(0))
        delete item;
    // Texts are picked in the language of this moment, so the rows change language only when the
    // form is built again.
    const bool zh = AppLocalizations::of(this).isZh();
    const ItemKind k = base_.kind();

    if (isNew_) {
        vaultSlot_ = new QWidget(form_);
        new QVBoxLayout(vaultSlot_);
        vaultSlot_->layout()->setContentsMargins(kNoMargins);
        vaultSlot_->hide();
        column_->addWidget(vaultSlot_);
        // The watch scope is made on the first build and kept for later ones. rebuildNow stands
        // outside the condition because each build has a new, empty slot to fill, and it must come
        // after vaultSlot_ points to that slot.
        if (!vaultScope_)
            vaultScope_ = std::make_unique<rx::WatchScope>(container_, [this] { rebuildVaultPicker(); });
        vaultScope_->rebuildNow();
    }

    buildTitleRow(zh, k);
    buildAccountCard(zh, k);
    buildNotesCard(k);

    // The old section was a descendant of form_ and is already due for deletion. Nulling
    // attachments_ keeps rebuildAttachments from disposing of it a second time, and makes a late
    // signal from it fail the comparison there. For a new item both stay null.
    attachmentsSlot_ = nullptr;
    attachments_ = nullptr;
    if (!isNew_) {
        attachmentsSlot_ = new QWidget(form_);
        attachmentsSlot_->setLayout(new QVBoxLayout);
        attachmentsSlot_->layout()->setContentsMargins(kNoMargins);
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
    // Takes up the spare height, so that a short form stays at the top instead of spreading its
    // rows.
    column_->addStretch(1);
}

// The kind's mark and the large title input, then the title's error.
void ItemEditPage::buildTitleRow(bool zh, ItemKind k)
{
    auto* titleRow = new QWidget(form_);
    auto* titleLine = new QHBoxLayout(titleRow);
    titleLine->setContentsMargins(kNoMargins);
    titleLine->setSpacing(kSpace14);
    if (showsWebsiteRows(k)) {
        // Its colours come from the host the saved item will have: they stay
        // the same once it is saved.
        auto* mark = new BrandFavicon(websiteHost(website_->text()), title_->text(), QByteArray(), 56, 14, titleRow);
        mark->setObjectName(QStringLiteral("editorSiteIcon"));
        // The icon is looked up by the item in base_, not by the text being typed; typing changes
        // only the mark's title and host through the two connections below.
        showSiteIcon(mark, container_, siteIconKey(base_));
        // The mark is the context object, so the connection ends with it. title_ and website_
        // outlive the mark, and after a rebuild they would otherwise call into a deleted widget.
        connect(title_, &ZavixTextController::textChanged, mark, [mark](const QString& t) { mark->setTitle(t); });
        connect(website_, &ZavixTextController::textChanged, mark,
                [mark](const QString& url) { mark->setHost(websiteHost(url)); });
        titleLine->addWidget(mark);
    } else {
        titleLine->addWidget(new CategoryIcon(categoryKeyOf(k), 56, 14, titleRow));
    }
    ZavixInputOptions titleOptions;
    titleOptions.controller = title_;
    titleOptions.hint = titlePlaceholder(k).in(zh);
    titleOptions.large = true;
    // Taken from the kept error text, so that a title already marked as wrong is still marked
    // after a rebuild.
    titleOptions.error = !titleError_.isEmpty();
    titleOptions.textCapitalization = ZavixCapitalization::words;
    titleInput_ = new ZavixInput(titleOptions, titleRow);
    titleLine->addWidget(titleInput_, 1);
    column_->addWidget(titleRow);
    titleErrorLabel_ = itemEditPageErrorLabel(form_);
    column_->addWidget(titleErrorLabel_);
    // Puts the kept text back through the setter, once both the input and the new label exist.
    setTitleError(titleError_);
}

// The first card: account fields, kind fields, custom fields.
void ItemEditPage::buildAccountCard(bool zh, ItemKind k)
{
    // The cards are filled before they join the form; the order of the calls below is the order of
    // the rows on screen.
    auto* main = new QWidget;
    auto* mainColumn = new QVBoxLayout(main);
    mainColumn->setContentsMargins(kNoMargins);
    mainColumn->setSpacing(kSpace14);
    if (showsUsernameField(k)) {
        ZavixInputOptions o;
        o.controller = username_;
        o.hint = usernamePlaceholder(k).in(zh);
        o.keyboardType = ZavixKeyboardType::email;
        mainColumn->addWidget(new ZavixField(usernameLabel(k).in(zh), new ZavixInput(o)));
    }
    addPasswordField(mainColumn, zh, k);
    addKindFields(mainColumn, zh, k);
    // Nulled first because the kind may have no website rows. The pointers would then still lead
    // to the widgets of the previous build, which are about to be deleted.
    totpInput_ = nullptr;
    totpScan_ = nullptr;
    totpErrorLabel_ = nullptr;
    websiteHint_ = nullptr;
    if (showsWebsiteRows(k)) {
        addWebsiteRow(mainColumn);
        addTotpRow(mainColumn);
    }
    customFields_ = new CustomFieldsEditor(container_);
    mainColumn->addWidget(customFields_);
    auto* addField = new ZavixButton(pick(this, QStringLiteral("Add field"), QStringLiteral("添加字段")),
                                     [this] {
                                         // customFields_ is a QPointer read at the time of the
                                         // press, so the button reaches the current editor, or
                                         // does nothing if it is gone.
                                         if (customFields_)
                                             customFields_->addField();
                                     },
                                     ZavixButtonOptions{.variant = ZavixButtonVariant::ghost, .size = ZavixButtonSize::sm,
                                                        .leadingIcon = ZavixIcons::plus});
    mainColumn->addWidget(addField, 0, Qt::AlignLeft);
    column_->addWidget(new ZavixCard(main, false, 12, form_));
    // Filled once it stands in the window, whose language it follows.
    customFields_->setFields(std::exchange(unshownCustomFields_, {}));
}

void ItemEditPage::addPasswordField(QVBoxLayout* mainColumn, bool zh, ItemKind k)
{
    if (!showsPasswordField(k)) {
        // Without a password field there is no meter, and the pointer must not keep leading to
        // that of an earlier build.
        meter_ = nullptr;
        return;
    }
    auto* suffix = new QWidget;
    auto* suffixLine = new QHBoxLayout(suffix);
    suffixLine->setContentsMargins(kSpace0, kSpace0, kSpace4, kSpace0);
    suffixLine->setSpacing(kSpace0);
    // The generator reads and writes the password through the controller, the same one the input
    // is bound to, so a generated password shows up in the field without further steps.
    auto* generator = new PasswordGeneratorPopover(
        container_, [this] { return password_->text(); }, [this](const QString& t) { password_->setText(t); },
        suffix);
    // Asked through a function rather than passed as a value, because the user can reveal or hide
    // the field after the popover is made.
    generator->setFieldMasked([this] { return !passwordShown_; });
    suffixLine->addWidget(generator);
    ZavixInputOptions o;
    o.controller = password_;
    o.hint = pick(this, QStringLiteral("Click the gear to generate a strong password"),
                  QStringLiteral("点击右侧齿轮自动生成强密码"));
    o.monospace = true;
    o.obscure = !passwordShown_;
    o.revealable = true;
    o.revealName = pick(this, QStringLiteral("Show password"), QStringLiteral("显示密码"));
    o.concealName = pick(this, QStringLiteral("Hide password"), QStringLiteral("隐藏密码"));
    // The flag is kept in the page so that a rebuild shows the field as the user left it. The
    // controller is switched along with it, and so is enabled only while the password is in clear.
    o.onRevealChanged = [this](bool shown) {
        passwordShown_ = shown;
        password_->setEnabled(shown);
    };
    auto* input = new ZavixInput(o);
    // The reveal button is made by the input but placed in our own suffix, to the right of the
    // generator. That is why the input has to exist before the suffix is complete and handed to
    // it.
    suffixLine->addWidget(input->revealButton());
    input->setSuffix(suffix);
    auto* box = new QWidget;
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(kNoMargins);
    boxColumn->setSpacing(kSpace6);
    boxColumn->addWidget(input);
    // Starts from the last known score, so a rebuild does not drop the meter to zero; with an
    // empty password it is hidden.
    meter_ = new PasswordStrengthMeter(score_, std::nullopt, std::nullopt, box);
    meter_->setVisible(!password_->text().isEmpty());
    boxColumn->addWidget(meter_);
    mainColumn->addWidget(new ZavixField(passwordLabel(k).in(zh), box));
}

void ItemEditPage::addKindFields(QVBoxLayout* mainColumn, bool zh, ItemKind k)
{
    for (const ExtraFieldSpec& spec : kindExtraFields(k)) {
        // The English text decides whether there is a help line; without it the field gets none in
        // either language.
        const std::optional<QString> help = spec.help.en ? std::optional(spec.help.in(zh)) : std::nullopt;
        // A concealed field gets a slot of its own, since revealing it replaces the whole input
        // and fillConcealedExtra needs a place to refill. A field that is merely masked goes the
        // plain way below, as an obscured input without a reveal button.
        if (spec.concealed) {
            auto* slot = new QWidget;
            slot->setObjectName(QStringLiteral("concealed-") + QString::fromLatin1(spec.key));
            new QVBoxLayout(slot);
            slot->layout()->setContentsMargins(kNoMargins);
            fillConcealedExtra(slot, spec);
            mainColumn->addWidget(new ZavixField(spec.label.in(zh), slot, help));
            continue;
        }
        ZavixInputOptions o;
        o.controller = extraText(QString::fromLatin1(spec.key));
        o.hint = spec.placeholder.in(zh);
        o.monospace = spec.monospace;
        o.obscure = spec.masked;
        // A spec with maxLines 6 gives a box that starts at three lines and may grow to six; with
        // maxLines 1 the input keeps its single-line defaults.
        if (spec.maxLines > 1) {
            o.maxLines = spec.maxLines;
            o.minLines = 3;
            o.keyboardType = ZavixKeyboardType::multiline;
        }
        mainColumn->addWidget(new ZavixField(spec.label.in(zh), new ZavixInput(o), help));
    }
}

// The website and, under it, the hint shown when smart paste found none.
void ItemEditPage::addWebsiteRow(QVBoxLayout* mainColumn)
{
    ZavixInputOptions web;
    web.controller = website_;
    web.hint = QStringLiteral("https://example.com");
    web.prefixIcon = ZavixIcons::globe;
    web.keyboardType = ZavixKeyboardType::url;
    auto* webBox = new QWidget;
    auto* webColumn = new QVBoxLayout(webBox);
    webColumn->setContentsMargins(kNoMargins);
    webColumn->setSpacing(kSpace6);
    webColumn->addWidget(new ZavixInput(web));
    websiteHint_ = new QWidget(webBox);
    auto* hintLine = new QHBoxLayout(websiteHint_);
    hintLine->setContentsMargins(kSpace2, kSpace0, kSpace0, kSpace0);
    hintLine->setSpacing(kSpace6);
    // Two pixels down, to sit on the hint's first line.
    auto* warning = new ZavixIcon(ZavixIcons::alert, 13, ZavixColorRole::warning, websiteHint_);
    warning->setPadding({0, 2, 1, 1});
    hintLine->addWidget(warning, 0, Qt::AlignTop);
    ZavixTextStyle hintStyle;
    hintStyle.size = 12;
    hintLine->addWidget(new ZavixLabel(pick(this, QStringLiteral("No website detected — add one so autofill can work"),
                                            QStringLiteral("没识别到网址 — 补上后登录时才能自动填充")),
                                       hintStyle, ZavixColorRole::warning, websiteHint_),
                        1);
    websiteHint_->setObjectName(QStringLiteral("missingWebsiteHint"));
    // The hint is built even when it is not needed, and its visibility comes from the page's flag,
    // so a rebuild neither loses nor invents it.
    websiteHint_->setVisible(missingWebsite_);
    webColumn->addWidget(websiteHint_);
    mainColumn->addWidget(new ZavixField(pick(this, QStringLiteral("Website"), QStringLiteral("网址")), webBox));
}

void ItemEditPage::addTotpRow(QVBoxLayout* mainColumn)
{
    // The secret is masked until revealed; the scan button sits beside the reveal.
    auto* otpSuffix = new QWidget;
    auto* otpSuffixLine = new QHBoxLayout(otpSuffix);
    otpSuffixLine->setContentsMargins(kSpace0, kSpace0, kSpace4, kSpace0);
    otpSuffixLine->setSpacing(kSpace0);
    totpScan_ = new ZavixIconButton(ZavixIcons::qr, nullptr,
                                    pick(this, QStringLiteral("Scan QR code"), QStringLiteral("扫描二维码")), 28,
                                    false, otpSuffix);
    totpScan_->setOnPressed([this] { scanTotpQr(); });
    otpSuffixLine->addWidget(totpScan_);
    ZavixInputOptions otp;
    otp.controller = totp_;
    otp.hint = pick(this, QStringLiteral("Paste setup key or scan QR code"), QStringLiteral("粘贴密钥或扫描二维码"));
    otp.monospace = true;
    // As with the password, the reveal state is held by the page and outlives the input.
    otp.obscure = !totpShown_;
    otp.revealable = true;
    otp.revealName = pick(this, QStringLiteral("Show"), QStringLiteral("显示"));
    otp.concealName = pick(this, QStringLiteral("Hide"), QStringLiteral("隐藏"));
    otp.onRevealChanged = [this](bool shown) { totpShown_ = shown; };
    otp.prefixIcon = ZavixIcons::qr;
    totpInput_ = new ZavixInput(otp);
    totpInput_->revealButton()->setObjectName(QStringLiteral("totpReveal"));
    // Inserted at the front because the scan button is already in the line: the result is reveal,
    // then scan.
    otpSuffixLine->insertWidget(0, totpInput_->revealButton());
    totpInput_->setSuffix(otpSuffix);
    auto* otpBox = new QWidget;
    auto* otpColumn = new QVBoxLayout(otpBox);
    otpColumn->setContentsMargins(kNoMargins);
    otpColumn->setSpacing(kSpace4);
    otpColumn->addWidget(totpInput_);
    totpErrorLabel_ = itemEditPageErrorLabel(otpBox);
    otpColumn->addWidget(totpErrorLabel_);
    mainColumn->addWidget(new ZavixField(
        pick(this, QStringLiteral("One-Time Password"), QStringLiteral("一次性密码")), otpBox,
        pick(this, QStringLiteral("Enter the setup key or scan a QR code — codes are generated automatically after saving"),
             QStringLiteral("输入密钥或扫描二维码,保存后自动生成动态验证码"))));
    // Has to follow the creation of the label; it brings back an error that was showing before the
    // rebuild.
    setTotpError(totpError_);
}

// The second card: notes and tags.
void ItemEditPage::buildNotesCard(ItemKind k)
{
    auto* second = new QWidget;
    auto* secondColumn = new QVBoxLayout(second);
    secondColumn->setContentsMargins(kNoMargins);
    secondColumn->setSpacing(kSpace14);
    ZavixInputOptions notes;
    notes.controller = notes_;
    notes.hint = pick(this, QStringLiteral("Notes — any Markdown or plain text"),
                      QStringLiteral("此处为备注开头 — 任意 Markdown / 多行说明"));
    notes.keyboardType = ZavixKeyboardType::multiline;
    notes.textCapitalization = ZavixCapitalization::sentences;
    notes.autocorrect = true;
    // In a secure note the notes are the main content, so the box starts at 12 lines and goes up
    // to 40, against 3 and 16 for the other kinds.
    notes.minLines = k == ItemKind::secureNote ? 12 : 3;
    notes.maxLines = k == ItemKind::secureNote ? 40 : 16;
    secondColumn->addWidget(new ZavixField(pick(this, QStringLiteral("Notes"), QStringLiteral("备注")), new ZavixInput(notes)));
    tagsEditor_ = new TagsEditor;
    // Each change is copied to tags_, which the next build reads; the editor's own list goes away
    // with the editor.
    tagsEditor_->onChanged = [this] { tags_ = tagsEditor_->tags(); };
    secondColumn->addWidget(new ZavixField(pick(this, QStringLiteral("Tags"), QStringLiteral("标签")), tagsEditor_));
    column_->addWidget(new ZavixCard(second, false, 12, form_));
    tagsEditor_->setTags(tags_);
}

// Fills the slot with an input that suits the present state, and is called again for each press of
// the reveal button. The text itself stays in the controller, so replacing the input loses
// nothing.
void ItemEditPage::fillConcealedExtra(QWidget* slot, const ExtraFieldSpec& spec)
{
    const QString key = QString::fromLatin1(spec.key);
    ZavixTextController* text = extraText(key);
    // Clears the previous input on a refill; on the first call the slot is empty and nothing
    // happens.
    for (QWidget* w : slot->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        w->hide();
        w->deleteLater();
    }
    // A stored secret shows as one line of bullets, read-only, until revealed;
    // an empty field takes a pasted key at once.
    const bool shown = revealedExtras_.contains(key);
    // Decided only when the slot is filled. A field that was empty then stays editable and
    // readable while a key is typed or pasted into it, and is masked at the next fill, unless it
    // is in revealedExtras_.
    const bool masked = !shown && text && !text->text().isEmpty();
    auto* reveal = new ZavixIconButton(shown ? ZavixIcons::eyeOff : ZavixIcons::eye, nullptr,
                                       shown ? pick(this, QStringLiteral("Hide"), QStringLiteral("隐藏"))
                                             : pick(this, QStringLiteral("Show"), QStringLiteral("显示")),
                                       28, false);
    reveal->setObjectName(QStringLiteral("reveal-") + key);
    ZavixInputOptions o;
    o.controller = text;
    o.hint = spec.placeholder.in(AppLocalizations::of(this).isZh());
    o.monospace = spec.monospace;
    o.suffix = reveal;
    // Masking wins over the line count: a key with maxLines 6 shows as one read-only line while
    // hidden and gets its three to six lines only when revealed.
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
    // The spec is captured as a copy, since the reference passed in need not last until a press.
    // The slot is held by a QPointer because a rebuild of the form deletes it.
    reveal->setOnPressed([this, guard, spec, key] {
        if (!guard)
            return;
        // The set is the single record of what is in clear: the first press adds the key and the
        // refill shows the text, the second removes it and the refill masks it. It belongs to the
        // page, so a rebuild keeps the choice.
        if (revealedExtras_.contains(key))
            revealedExtras_.remove(key);
        else
            revealedExtras_.insert(key);
        // After this press has finished with the button.
        QMetaObject::invokeMethod(
            this, [this, guard, spec] {
                // Checked once more, because the slot may have been deleted between the press and
                // this queued call. If the page itself is gone, Qt drops the call, as the page is
                // its context object.
                if (guard)
                    fillConcealedExtra(guard, spec);
            },
            Qt::QueuedConnection);
    });
}

void ItemEditPage::scanTotpQr()
{
    QPointer<ItemEditPage> self(this);
    // The page and button are passed as QPointers because the user may leave the editor while the
    // menu or the picking is still open. The container is a plain pointer and must outlive the
    // scan.
    runDetached(
        [](QPointer<ItemEditPage> page, QPointer<ZavixIconButton> button, rx::Container* container) -> QCoro::Task<void> {
            QCoro::Task<std::optional<QString>> picking = pickTotpFromQr(page, button, *container);
            // An empty result leaves the present key as it was; a found one replaces it whole,
            // through the controller, so the input shows it at once.
            const std::optional<QString> found = co_await picking;
            // Checked by the save, not here.
            if (found && page)
                page->totp_->setText(*found);
        }(self, QPointer<ZavixIconButton>(totpScan_), &container_),
        container_.read(loggerProvider), QStringLiteral("Editor: QR scan failed: "));
}

} // namespace pelmora::ui
