/*
 * Opens a received share in two stages inside one card. In the first, pickFile() loads the
 * envelope text and decrypt() sends it with the typed key to the share service; the JSON that
 * comes back is reduced by SharedItemPreview::fromJson() to the few fields worth showing.
 * showPreview() then replaces the steps with those fields, and importItem() gives the same
 * envelope and key to the service again to put the item into the vault. busy_ keeps these
 * operations from starting over one another, and opened_ marks the move to the second stage, which
 * is not undone. The file also holds a file picker built on QFileDialog.
 */
#include "vault_ui/share/share_open_dialog.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/sharing/item_share_service.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/hint_card.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_input.h"
#include "design_system/components/zavix_label.h"
#include "design_system/components/zavix_toast.h"
#include "design_system/theme/text_styles.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/completer.h"
#include "platform/async/failure_of.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/share/share_frame.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/save_file.h"
#include "vault_ui/utils/sensitive_copy.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

namespace pelmora::ui {

namespace {

// Used in the card's texts and the field's hint. What the user types is not compared with it here;
// decrypt() passes the trimmed text on as it is.
const QString kKeyPrefix = ShareOpenDialog::keyPrefix();

QList<AcceptedTypeGroup> shareTypes()
{
    return {AcceptedTypeGroup{QStringLiteral("Pelmora Share"), {QStringLiteral("qzshare")}}};
}

class ShareOpenCard : public ShareCard {
public:
    // The two stages are two widgets in one column. steps_ is filled here, while preview_ stays
    // empty and hidden until showPreview() has an item for it. The container is kept by reference
    // and must outlive the card.
    ShareOpenCard(QWidget* context, rx::Container& container)
        : ShareCard(pick(context, QStringLiteral("Open shared item"), QStringLiteral("导入共享条目")),
                    pick(context, QStringLiteral("Close"), QStringLiteral("关闭"))),
          container_(container), context_(context)
    {
        setObjectName(QStringLiteral("shareOpenCard"));
        QVBoxLayout* b = body();
        b->addWidget(new HintCard(
            ZavixIcons::alert, HintTone::info, pick(context_, "Decrypt .qzshare file", "解密 .qzshare 文件"),
            pick(
                context_,
                "Both the envelope file and the %1 key (delivered separately by the sender) are required. Leaking only "
                "one of them never reveals the contents.",
                "envelope 文件与对方独立分发给你的 %1 密钥都需要。文件单独泄露不会暴露内容,密钥单独泄露也无法解密。")
                .arg(kKeyPrefix),
            this));
        b->addSpacing(kSpace16);
        steps_ = new QWidget(this);
        auto* s = new QVBoxLayout(steps_);
        s->setContentsMargins(kNoMargins);
        s->setSpacing(kSpace0);
        s->addWidget(caption(pick(context_, "1. Choose the .qzshare file", "1. 选择 .qzshare 文件"), steps_));
        s->addSpacing(kSpace6);
        ZavixButton::Options secondary;
        secondary.variant = ZavixButtonVariant::secondary;
        secondary.fullWidth = true;
        file_ = new ZavixButton(
            pick(context_, "Choose file", "选择文件"), [this] { detach(pickFile()); }, secondary, steps_);
        file_->setObjectName(QStringLiteral("shareChooseFile"));
        s->addWidget(file_);
        s->addSpacing(kSpace14);
        // Only the English text names the prefix.
        s->addWidget(caption(pick(context_, QStringLiteral("2. Paste the %1 key the sender gave you").arg(kKeyPrefix),
                                  QStringLiteral("2. 输入对方分发的密钥")),
                             steps_));
        s->addSpacing(kSpace6);
        ZavixInputOptions keyOpts;
        keyOpts.controller = nullptr;
        keyOpts.hint = kKeyPrefix + QStringLiteral("XXXXX-XXXXX-XXXXX-...");
        keyOpts.monospace = true;
        keyOpts.onChanged = [](const QString&) {};
        // Submitting the field takes the same path as the Decrypt button. The checks at the top of
        // decrypt() therefore have to cover both routes.
        keyOpts.onSubmitted = [this](const QString&) { detach(decrypt()); };
        key_ = new ZavixInput(keyOpts, steps_);
        key_->setObjectName(QStringLiteral("shareKeyInput"));
        s->addWidget(key_);
        s->addSpacing(kSpace12);
        stepsError_ = errorLabel(steps_);
        s->addWidget(stepsError_);
        ZavixButton::Options primary;
        primary.fullWidth = true;
        decrypt_ = new ZavixButton(
            pick(context_, "Decrypt", "解密"), [this] { detach(decrypt()); }, primary, steps_);
        decrypt_->setObjectName(QStringLiteral("shareDecrypt"));
        s->addWidget(decrypt_);
        b->addWidget(steps_);
        preview_ = new QWidget(this);
        preview_->hide();
        b->addWidget(preview_);
    }

    // Gives the error of the stage on screen, or an empty string if there is none. The label is
    // tested with isHidden(), which reports whether the label itself was hidden, whereas
    // isVisible() also depends on its parents. previewError_ is null until the preview is built,
    // hence the null check.
    QString errorText() const
    {
        ZavixLabel* shown = preview_->isVisible() ? previewError_ : stepsError_;
        return shown && !shown->isHidden() ? shown->text() : QString();
    }

private:
    // A button's work runs with nobody awaiting it; what it does not report
    // itself is logged.
    void detach(QCoro::Task<> task)
    {
        runDetached(std::move(task), container_.read(loggerProvider), QStringLiteral("Share: "));
    }

    ZavixLabel* caption(const QString& text, QWidget* parent)
    {
        return new ZavixLabel(text, ZavixTextStyles::caption(), ZavixColorRole::textSecondary, parent);
    }
    // Makes the error line for either stage. It starts hidden, and its bottom margin is part of
    // the label, so the gap below appears and disappears with the text.
    ZavixLabel* errorLabel(QWidget* parent)
    {
        auto* label = new ZavixLabel(QString(), ZavixTextStyles::body(), ZavixColorRole::danger, parent);
        label->setObjectName(QStringLiteral("shareOpenError"));
        label->setContentsMargins(kSpace0, kSpace0, kSpace0, kSpace12);
        label->hide();
        return label;
    }
    // Writes to the label of the current stage; an empty text hides it. Once opened_ is true,
    // previewError_ must exist, so showPreview() has to create it before anything can call this.
    // The refit follows each change because the line adds to or takes from the card's height.
    void setError(const QString& text)
    {
        ZavixLabel* label = opened_ ? previewError_ : stepsError_;
        label->setText(text);
        label->setVisible(!text.isEmpty());
        refit();
    }
    void setBusy(bool busy)
    {
        busy_ = busy;
        decrypt_->setLoading(busy);
        // The import button does not exist before the preview is built, but decrypt() calls this
        // earlier.
        if (import_)
            import_->setLoading(busy);
    }

    QCoro::Task<void> pickFile()
    {
        if (busy_)
            co_return;
        // The card can be destroyed while the file dialog is open, and the members must not be
        // touched after that.
        QPointer<ShareOpenCard> self(this);
        // The picker is a function taken from the container, so another one can be supplied
        // without changing the card.
        const OpenFilePicker picker = container_.read(shareFilePickerProvider);
        QCoro::Task<std::optional<QString>> asked = picker(this, shareTypes());
        const std::optional<QString> path = co_await asked;
        // No path means that no file was chosen. An envelope loaded earlier stays in place,
        // together with its name on the button.
        if (!self || !path)
            co_return;
        // Checked before anything is read: a regular file, no larger than one share.
        const QFileInfo info(*path);
        QString text;
        QString problem;
        // False for a folder and for a path that does not exist; a link counts as the file it
        // points to.
        if (!info.isFile()) {
            problem = pick(context_, "This is not a file that can be opened", "无法打开该文件");
        } else if (info.size() > kMaxShareFileBytes) {
            problem = pick(context_, "This file is too large to be a share (over 16 MiB)",
                           "文件过大,不是有效的共享文件(超过 16 MiB)");
        } else {
            // The read is capped as well, so a file that grew after the size check brings in no
            // more than the limit. Bytes that are not valid UTF-8 become replacement characters
            // instead of an error, so this step does not reject a binary file.
            QFile file(*path);
            if (!file.open(QIODevice::ReadOnly))
                problem = pick(context_, "This is not a file that can be opened", "无法打开该文件");
            else
                text = QString::fromUtf8(file.read(kMaxShareFileBytes));
        }
        // A refused file shows its message and leaves the earlier envelope and button label as
        // they were, so those two still belong together.
        if (!problem.isEmpty()) {
            setError(problem);
            co_return;
        }
        path_ = *path;
        // An empty file is stored as an empty envelope, which decrypt() treats as if no file had
        // been chosen.
        envelope_ = text;
        file_->setLabel(info.fileName());
        setError(QString());
    }

    QCoro::Task<void> decrypt()
    {
        // The opened_ test keeps showPreview() from running twice, which would try to give
        // preview_ a second layout.
        if (busy_ || opened_)
            co_return;
        // Pasted keys often bring a space or line break along. The copy is taken before the wait,
        // so the key kept afterwards is the one that was sent, even if the field has been edited
        // meanwhile.
        const QString key = key_->text().trimmed();
        if (envelope_.isEmpty()) {
            setError(pick(context_, "Pick a .qzshare file first", "请先选择 .qzshare 文件"));
            co_return;
        }
        if (key.isEmpty()) {
            setError(pick(context_, "Paste the %1 key", "请输入 %1 开头的密钥").arg(kKeyPrefix));
            co_return;
        }
        QPointer<ShareOpenCard> self(this);
        setBusy(true);
        setError(QString());
        const std::shared_ptr<ItemShareService> service = container_.read(itemShareServiceProvider);
        std::optional<QJsonObject> item;
        // The lambda refers to locals of this coroutine, which stay alive while it waits. Anything
        // thrown inside, by the service or by the parsing, arrives as failure.
        const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
            QCoro::Task<QString> call = service->openEnvelope(envelope_, key);
            const QString text = co_await call;
            // Wrapped in a list so that any JSON value parses, and a list or a
            // plain value is told apart from text that is no JSON at all.
            QJsonParseError parse{};
            // The text {"a":1} becomes [{"a":1}], a list of one. The count matters as well as the
            // parse: an empty text gives [] with no entry and 1,2 gives [1,2] with two, and both
            // are refused.
            const QJsonDocument doc =
                QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &parse);
            if (parse.error != QJsonParseError::NoError || doc.array().size() != 1)
                throw std::runtime_error("FormatException: " + parse.errorString().toStdString());
            // Valid JSON that is not an object leaves item empty without throwing, which leads to
            // the message about a malformed share below.
            if (doc.array().first().isObject())
                item = doc.array().first().toObject();
        });
        if (!self)
            co_return;
        setBusy(false);
        if (failure) {
            setError(friendlyError(failure, ErrorContext::shareOpen, this));
            co_return;
        }
        if (!item) {
            setError(
                pick(context_,
                     "This share is malformed — it may have been truncated or edited. Ask the sender to generate a "
                     "new one",
                     "分享内容格式不对 —— 可能被截断或改过,请让对方重新生成一份"));
            co_return;
        }
        // The key leaves the input field but is kept in keyText_, because importItem() has to send
        // it again. It is stored only here, after a decryption that worked.
        key_->setText(QString());
        keyText_ = key;
        showPreview(SharedItemPreview::fromJson(*item));
    }

    // Builds the second stage from the parsed item. Runs once per card, since opened_ is set here
    // and blocks decrypt() from then on.
    void showPreview(const SharedItemPreview& item)
    {
        opened_ = true;
        password_ = item.password;
        steps_->hide();
        auto* col = new QVBoxLayout(preview_);
        col->setContentsMargins(kNoMargins);
        col->setSpacing(kSpace0);
        auto* title = new ZavixLabel(item.title, ZavixTextStyle{ZavixTextSize::title, 600}, ZavixColorRole::text, preview_);
        title->setObjectName(QStringLiteral("sharePreviewTitle"));
        col->addWidget(title);
        col->addSpacing(kSpace8);
        // Adds one label and value pair. It captures by reference because it is called just within
        // this function; the eye button's handler lives on and so takes its own copies.
        const auto row = [&](const QString& label, const QString& value, bool secret) {
            col->addSpacing(kSpace4);
            col->addWidget(new ZavixLabel(label, ZavixTextStyle{ZavixTextSize::caption}, ZavixColorRole::textSecondary, preview_));
            auto* line = new QHBoxLayout;
            auto* text = new ZavixLabel(secret ? ShareOpenDialog::maskOf(value) : value, ZavixTextStyle{ZavixTextSize::body},
                                        ZavixColorRole::text, preview_);
            text->setObjectName(secret ? QStringLiteral("sharePreviewPassword") : QString());
            line->addWidget(text, 1);
            if (secret) {
                // Created with an empty handler and given the real one below, since that handler
                // needs a pointer to the button itself.
                auto* eye = new ZavixIconButton(
                    ZavixIcons::eye, [] {}, pick(context_, "Show password", "显示密码"), 28, false, preview_);
                eye->setObjectName(QStringLiteral("sharePreviewEye"));
                QPointer<ZavixIconButton> eyeRef(eye);
                eye->setOnPressed([this, text, value, eyeRef] {
                    // One flag for the whole card is enough because the password row is the only
                    // one passed as secret.
                    shown_ = !shown_;
                    text->setText(shown_ ? value : ShareOpenDialog::maskOf(value));
                    if (eyeRef) {
                        eyeRef->setTooltipText(shown_ ? pick(context_, "Hide password", "隐藏密码")
                                                      : pick(context_, "Show password", "显示密码"));
                        eyeRef->setIcon(shown_ ? ZavixIcons::eyeOff : ZavixIcons::eye);
                    }
                });
                line->addWidget(eye);
            }
            col->addLayout(line);
            col->addSpacing(kSpace4);
        };
        // A field that is absent gets no row. One that is present but empty still gets its row,
        // and an empty password shows the mask's minimum of eight bullets.
        if (item.website)
            row(pick(context_, "Website", "网址"), *item.website, false);
        if (item.username)
            row(pick(context_, "Username", "用户名"), *item.username, false);
        if (item.password)
            row(pick(context_, "Password", "密码"), *item.password, true);
        col->addSpacing(kSpace12);
        previewError_ = errorLabel(preview_);
        col->addWidget(previewError_);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(kSpace8);
        ZavixButton::Options secondary;
        secondary.variant = ZavixButtonVariant::secondary;
        secondary.fullWidth = true;
        std::function<void()> copy;
        // Without a password, or with an empty one, copy stays an empty function, so the
        // dereference in the handler is reached only when there is a value.
        if (password_ && !password_->isEmpty())
            copy = [this] {
                detach(copySensitiveWithToast(context_, container_, pick(context_, "Password", "密码"), *password_));
            };
        auto* copyButton = new ZavixButton(pick(context_, "Copy password", "复制密码"), copy, secondary, preview_);
        copyButton->setObjectName(QStringLiteral("shareCopyPassword"));
        ZavixButton::Options primary;
        primary.fullWidth = true;
        import_ = new ZavixButton(
            pick(context_, "Import into vault", "导入到我的保险库"), [this] { detach(importItem()); }, primary,
            preview_);
        import_->setObjectName(QStringLiteral("shareImport"));
        buttons->addWidget(copyButton, 1);
        buttons->addWidget(import_, 1);
        col->addLayout(buttons);
        // Shown before the refit, because a hidden widget would not count towards the new height.
        preview_->show();
        refit();
    }

    QCoro::Task<void> importItem()
    {
        // Both parts are needed again here: the service receives the envelope and the key, not the
        // item parsed for the preview.
        if (busy_ || envelope_.isEmpty() || keyText_.isEmpty())
            co_return;
        QPointer<ShareOpenCard> self(this);
        QPointer<QWidget> ctx = context_;
        setBusy(true);
        setError(QString());
        const std::shared_ptr<ItemShareService> service = container_.read(itemShareServiceProvider);
        const std::exception_ptr failure = co_await async::failureOf(
            [&] { return service->importToVault(envelope_, keyText_); });
        if (!self)
            co_return;
        setBusy(false);
        // The card stays open with the error under the preview. Envelope and key are kept, so the
        // import can be tried again.
        if (failure) {
            setError(friendlyError(failure, ErrorContext::shareImport, this));
            co_return;
        }
        ToastManager::show(ctx, pick(context_, "Imported into vault", "已导入到保险库"));
        // Taken out of the card before it closes, so that the refresh below does not have to read
        // a member of a card that may be gone.
        rx::Container& container = container_;
        closeDialog();
        // The new item shows in the list.
        QCoro::Task<> reload = container.notifier(vaultServiceProvider).refresh();
        // An exception from the refresh reaches the log through detach(), as the dialog has no
        // place left to show it.
        co_await reload;
    }

    rx::Container& container_;
    QPointer<QWidget> context_;
    QWidget* steps_;
    QWidget* preview_;
    ZavixButton* file_;
    ZavixInput* key_;
    ZavixLabel* stepsError_;
    // Null until showPreview() creates it; the same holds for import_.
    ZavixLabel* previewError_ = nullptr;
    ZavixButton* decrypt_;
    ZavixButton* import_ = nullptr;
    bool busy_ = false;
    // True from the moment the preview is built. It chooses the label for errors and is not set
    // back.
    bool opened_ = false;
    bool shown_ = false;
    QString path_;
    QString envelope_;
    QString keyText_;
    // Unset when the share has no password as a string, which differs from a password that is
    // empty.
    std::optional<QString> password_;
};

} // namespace

// Reads leniently: a part that is missing or of the wrong kind leaves its field unset and is not
// an error. The title alone is always filled.
SharedItemPreview SharedItemPreview::fromJson(const QJsonObject& item)
{
    SharedItemPreview out;
    const QJsonValue title = item.value(QStringLiteral("title"));
    // Missing and null both count as untitled, while an empty string is kept as it is. Other
    // values are shown as compact JSON. A JSON document needs a list or an object at the top, so
    // 42 is written as [42] and the brackets are then cut off.
    if (title.isUndefined() || title.isNull())
        out.title = QStringLiteral("(untitled)");
    else if (title.isString())
        out.title = title.toString();
    else
        out.title = QString::fromUtf8(QJsonDocument(QJsonArray{title}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    const QJsonValue body = item.value(QStringLiteral("body"));
    if (!body.isObject())
        return out;
    // The lower-case name is tried only if "Login" is missing or null. If "Login" holds, say, a
    // string, the preview ends with the title.
    QJsonValue login = body.toObject().value(QStringLiteral("Login"));
    if (login.isUndefined() || login.isNull())
        login = body.toObject().value(QStringLiteral("login"));
    if (!login.isObject())
        return out;
    const QJsonObject l = login.toObject();
    const QJsonValue urls = l.value(QStringLiteral("urls"));
    // Looks at the first entry alone. If that is not an object with a text url, the website stays
    // unset and later entries are not tried.
    if (urls.isArray() && !urls.toArray().isEmpty() && urls.toArray().first().isObject()) {
        const QJsonValue url = urls.toArray().first().toObject().value(QStringLiteral("url"));
        if (url.isString())
            out.website = url.toString();
    }
    if (l.value(QStringLiteral("username")).isString())
        out.username = l.value(QStringLiteral("username")).toString();
    if (l.value(QStringLiteral("password")).isString())
        out.password = l.value(QStringLiteral("password")).toString();
    return out;
}

// The number of bullets follows the password's length within 8 to 24: 3 characters give 8, 12 give
// 12 and 40 give 24. The length is counted in UTF-16 units, so an emoji outside the basic plane
// counts as two.
QString ShareOpenDialog::maskOf(const QString& password)
{
    return QString(std::clamp(int(password.size()), 8, 24), QChar(0x2022));
}

// The groups are taken by value, so the coroutine has its own copy whatever the caller does with
// the original list.
QCoro::Task<std::optional<QString>> pickOpenFileWithDialog(QWidget* parent, QList<AcceptedTypeGroup> groups)
{
    QFileDialog* dialog = newFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    QStringList filters;
    for (const AcceptedTypeGroup& group : groups)
        filters << nameFilter(group);
    // With no groups the dialog keeps its default and offers files of any type.
    if (!filters.isEmpty())
        dialog->setNameFilters(filters);
    QCoro::Task<std::optional<QString>> chosen = awaitFileChosen(dialog);
    // An empty result is passed on unchanged; pickFile() takes it as no choice made.
    std::optional<QString> path = co_await chosen;
    co_return path;
}

QCoro::Task<void> ShareOpenDialog::show(QWidget* context, rx::Container& container)
{
    // Created without a parent and handed to the overlay layer by present(). The wait ends when
    // that layer has closed or been destroyed.
    auto* card = new ShareOpenCard(context, container);
    QCoro::Task<void> shown = ShareCard::present(context, card);
    co_await shown;
}

} // namespace pelmora::ui
