/*
 * Lists an item's attachments in a card and lets a person add, save and delete them. Each action
 * is a coroutine framed by begin() and end(): begin() sets the busy flag and clears the last
 * error, end() records a failure, and both redraw everything through present(). While busy the
 * buttons carry no callback, so one action runs at a time. The actions do not edit the list
 * themselves; new rows appear when setItem() brings an item whose attachments differ. After each
 * wait the section checks that it still exists before touching its members.
 */
#include "vault_ui/vault/item/attachments_section.h"

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/incoming/import_files.h"
#include "vault_ui/utils/error_texts.h"
#include "vault_ui/utils/save_file.h"
#include "vault_ui/utils/toasts.h"
#include "vault_ui/vault/detail/detail_parts.h"

#include "app_core/services/common/run_detached.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/vault/vault_service.h"
#include "design_system/components/confirm_dialog.h"
#include "design_system/components/zavix_button.h"
#include "design_system/components/zavix_icon_button.h"
#include "design_system/components/zavix_label.h"
#include "design_system/icons/zavix_icon.h"
#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/text_styles.h"
#include "design_system/theme/themed_widget.h"
#include "design_system/tokens/radius_tokens.h"
#include "design_system/tokens/spacing_tokens.h"
#include "platform/async/failure_of.h"
#include "platform/rx/rx.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <utility>

namespace pelmora::ui {

namespace {

QString tooLargeText(const QWidget* ctx)
{
    return pick(ctx, u"File too large (>50 MiB) — chunked encryption is not supported in Phase 1",
             u"附件过大(>50 MiB)— Phase 1 暂不支持分块加密");
}

} // namespace

// Uses steps of 1024 with one decimal above bytes: 1023 gives "1023 B", 1536 gives "1.5 KB" and
// 1572864 gives "1.5 MB". Just below the last step rounding shows, as 1048575 gives "1024.0 KB".
QString attachmentSizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1'048'576)
        return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1'048'576.0, 'f', 1) + QStringLiteral(" MB");
}

// Goes by the end of the name alone and does not look at the content. "Scan.PDF" gives
// application/pdf, while "backup.tar.gz" matches no entry and gets the general binary type.
QString guessAttachmentMime(const QString& fileName)
{
    static constexpr std::pair<const char*, const char*> kTypes[] = {
        {".png", "image/png"},         {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},         {".pdf", "application/pdf"},   {".txt", "text/plain"},
        {".md", "text/plain"},         {".json", "application/json"}, {".zip", "application/zip"},
    };
    const QString lower = fileName.toLower();
    for (const auto& [end, type] : kTypes) {
        if (lower.endsWith(QLatin1String(end)))
            return QString::fromLatin1(type);
    }
    return QStringLiteral("application/octet-stream");
}

// Reports trouble by throwing a translated text. The caller has to catch it, as addFile() does
// through failureOf(), so that end() can show it.
QByteArray readAttachmentFile(const QWidget* ctx, const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw pick(ctx, u"Not a regular file — choose a file to attach", u"不是普通文件 — 请选择要添加的文件");
    // Checked before reading: a larger file is never read into memory.
    if (info.size() > kAttachmentLimitBytes)
        throw tooLargeText(ctx);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw pick(ctx, u"Could not open the file: ", u"无法打开文件:") + file.errorString();
    // No more than the limit, should the file grow meanwhile.
    QByteArray bytes = file.read(kAttachmentLimitBytes + 1);
    // One byte more than the limit was asked for, so a file of exactly the limit passes and a
    // longer one is noticed without being read in full.
    if (bytes.size() > kAttachmentLimitBytes)
        throw tooLargeText(ctx);
    return bytes;
}

AttachmentsSection::AttachmentsSection(rx::Container& container, VaultItem item, QWidget* parent)
    : QWidget(parent), container_(container), item_(std::move(item))
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kNoMargins);
    column_->setSpacing(kSpace0);
    present();
}

AttachmentsSection::~AttachmentsSection() = default;

// With an unchanged attachment list only the item is replaced. The rows, a shown error and the
// widgets' state stay as they are, so edits to other fields cause no redraw here.
void AttachmentsSection::setItem(VaultItem item)
{
    if (item.attachments() == item_.attachments()) {
        item_ = std::move(item);
        return;
    }
    item_ = std::move(item);
    present();
}

// Called only after the last early return of an action, since each begin() needs an end() to free
// the buttons again.
void AttachmentsSection::begin()
{
    busy_ = true;
    error_.clear();
    present();
}

// A null pointer means success and leaves the error empty, as begin() cleared it.
void AttachmentsSection::end(std::exception_ptr failure)
{
    if (failure)
        error_ = friendlyError(failure);
    busy_ = false;
    present();
}

// The busy flag is not set while the file picker is open, so that cancelling needs no clean-up;
// the flag is therefore tested again afterwards.
QCoro::Task<void> AttachmentsSection::addFile()
{
    if (busy_)
        co_return;
    const QPointer<AttachmentsSection> alive(this);
    const OpenLocationPicker picker = container_.read(openLocationPickerProvider);
    QCoro::Task<std::optional<QString>> picking = picker(this, pick(this, u"Any", u"任意"), QStringList(), false);
    const std::optional<QString> path = co_await picking;
    if (!path || !alive || busy_)
        co_return;
    begin();
    // The inner coroutine may capture by reference because it is awaited right here, and the outer
    // frame with path and alive outlives it. An exception inside comes back as a value, so end()
    // is reached either way.
    const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
        QByteArray bytes = readAttachmentFile(this, *path);
        // Keeps what follows the last slash: "/home/a/notes.md" is stored as "notes.md".
        const QString name = path->section(QLatin1Char('/'), -1);
        QCoro::Task<AttachmentMeta> adding = container_.notifier(vaultServiceProvider)
                                                 .addAttachment(item_.id(), std::move(bytes), name,
                                                                guessAttachmentMime(name));
        co_await adding;
        if (alive)
            showSuccessToast(this, pick(this, u"Added: ", u"已添加:") + name);
    });
    if (alive)
        end(failure);
}

// Takes the attachment by value. begin() replaces the rows, and with them the button whose
// callback held the original, while this coroutine is still running.
QCoro::Task<void> AttachmentsSection::download(AttachmentMeta attachment)
{
    if (busy_)
        co_return;
    const QPointer<AttachmentsSection> alive(this);
    begin();
    const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
        QCoro::Task<QByteArray> reading =
            container_.notifier(vaultServiceProvider).readAttachment(item_.id(), attachment.id);
        QByteArray bytes = co_await reading;
        // The section may have gone while the content was being read; without it there is nothing
        // to attach the save dialog to, and container_ must not be touched.
        if (!alive)
            co_return;
        // saveBytes reduces the name to a safe base name and writes 0600.
        QCoro::Task<SaveResult> saving = saveBytes(this, container_, std::move(bytes), attachment.fileName);
        const SaveResult saved = co_await saving;
        // Any result other than a finished save, such as a cancelled one, shows no toast and sets
        // no error here.
        if (alive && saved.kind == SaveResultKind::saved && saved.path)
            showSuccessToast(this, pick(this, u"Saved to: ", u"已保存到:") + *saved.path);
    });
    if (alive)
        end(failure);
}

// Asks before deleting and goes on only with an explicit confirmation, so closing the dialog in
// another way keeps the attachment.
QCoro::Task<void> AttachmentsSection::remove(AttachmentMeta attachment)
{
    if (busy_)
        co_return;
    const QPointer<AttachmentsSection> alive(this);
    ConfirmDialog::Options options;
    options.cancelLabel = pick(this, u"Cancel", u"取消");
    options.dangerConfirm = true;
    const QString message = pick(this, QStringLiteral("Delete \"%1\"?"), QStringLiteral("确定要删除「%1」吗?"))
                                .arg(attachment.fileName);
    QCoro::Task<ConfirmAnswer> ask = ConfirmDialog::show(this, pick(this, u"Delete", u"删除"), message,
                                                                 pick(this, u"Delete attachment", u"删除附件"), options);
    const ConfirmAnswer answer = co_await ask;
    // Another action may have begun while the dialog was open, hence the second look at busy_.
    if (answer != ConfirmAnswer::confirmed || !alive || busy_)
        co_return;
    begin();
    const std::exception_ptr failure = co_await async::failureOf([&]() -> QCoro::Task<> {
        QCoro::Task<> removing = container_.notifier(vaultServiceProvider).removeAttachment(item_.id(), attachment.id);
        co_await removing;
        if (alive)
            showSuccessToast(this, pick(this, u"Deleted", u"已删除"));
    });
    if (alive)
        end(failure);
}

// Builds the whole section anew from item_, busy_ and error_ instead of updating widgets in place.
// Pointers to its buttons and labels taken earlier are therefore out of date after each call.
void AttachmentsSection::present()
{
    if (content_) {
        // The old content may hold the very button whose click led here, so it is deleted later.
        // Hiding it at once keeps it from taking up room beside the new content until then.
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    // These point into the old content and must not outlast it.
    rows_.clear();
    empty_ = nullptr;
    auto* box = new QWidget(this);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(kNoMargins);
    col->setSpacing(kSpace0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(kNoMargins);
    header->addWidget(makeDetailCaption(pick(this, u"Attachments", u"附件"), box), 1, Qt::AlignVCenter);
    ZavixButton::Options addOptions;
    addOptions.variant = ZavixButtonVariant::ghost;
    addOptions.size = ZavixButtonSize::sm;
    addOptions.leadingIcon = ZavixIcons::exportIcon; // the upload glyph: the file goes into the vault
    rx::Container* container = &container_;
    // Captures only the container pointer, so the copies kept in the button callbacks do not
    // depend on this call's local variables.
    const auto detached = [container](QCoro::Task<void> task) {
        runDetached(std::move(task), container->read(loggerProvider), QStringLiteral("Attachments: "));
    };
    add_ = new ZavixButton(pick(this, u"Add file", u"添加文件"),
                           busy_ ? std::function<void()>() : std::function<void()>([this, detached] { detached(addFile()); }), addOptions, box);
    header->addWidget(add_, 0, Qt::AlignVCenter);
    col->addLayout(header);
    col->addSpacing(kSpace8);
    auto* card = new DetailCard(kRadiusLg, false, box);
    auto* cardCol = new QVBoxLayout(card);
    cardCol->setSpacing(kSpace0);
    const QList<AttachmentMeta>& list = item_.attachments();
    if (list.isEmpty()) {
        cardCol->setContentsMargins(evenInsets(kSpace14));
        empty_ = new ZavixLabel(pick(this, u"No attachments yet — tap Add file to upload anything; it's stored encrypted.",
                                  u"暂无附件 — 点「添加文件」上传任意文件,存下来就是加密的。"),
                                ZavixTextStyle{ZavixTextSize::caption, 400}, ZavixColorRole::textSecondary, card);
        cardCol->addWidget(empty_);
    } else {
        cardCol->setContentsMargins(kNoMargins);
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        // A copy, because the callbacks below keep it and setItem() may replace the list it came
        // from.
        const AttachmentMeta a = list[i];
        auto* rowBox = new QWidget(card);
        auto* row = new QHBoxLayout(rowBox);
        row->setContentsMargins(kSpace14, kSpace10, kSpace8, kSpace10);
        row->setSpacing(kSpace12);
        row->addWidget(new ZavixIcon(ZavixIcons::attach, 18, ZavixColorRole::textSecondary, rowBox), 0,
                       Qt::AlignVCenter);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(kSpace2);
        Row r;
        r.name = new ZavixLabel(a.fileName, ZavixTextStyle{ZavixTextSize::body, 600}, ZavixColorRole::text, rowBox);
        r.name->setMaxLines(1);
        r.detail = new ZavixLabel(attachmentSizeText(a.size) + QStringLiteral(" · ") + a.mimeType,
                                  ZavixTextStyle{ZavixTextSize::small, 400}, ZavixColorRole::textSecondary, rowBox);
        r.detail->setMaxLines(1);
        texts->addWidget(r.name);
        texts->addWidget(r.detail);
        row->addLayout(texts, 1);
        r.save = new ZavixIconButton(ZavixIcons::importIcon,
                                     busy_ ? std::function<void()>() : std::function<void()>([this, a, detached] { detached(download(a)); }),
                                     pick(this, u"Download", u"下载"), 28, false, rowBox);
        r.remove = new ZavixIconButton(ZavixIcons::trash,
                                       busy_ ? std::function<void()>() : std::function<void()>([this, a, detached] { detached(remove(a)); }),
                                       pick(this, u"Delete", u"删除"), 28, false, rowBox);
        row->addWidget(r.save, 0, Qt::AlignVCenter);
        row->addWidget(r.remove, 0, Qt::AlignVCenter);
        cardCol->addWidget(rowBox);
        // Hairlines go between rows only: three attachments get two.
        if (i + 1 < list.size())
            cardCol->addWidget(new DetailHairline(card));
        rows_.append(r);
    }
    col->addWidget(card);
    // The error sits below the card and survives redraws until the next begin() clears it.
    if (!error_.isEmpty()) {
        col->addSpacing(kSpace8);
        auto* error = new ZavixLabel(error_, ZavixTextStyle{ZavixTextSize::caption, 400}, ZavixColorRole::danger, box);
        error->setObjectName(QStringLiteral("attachmentsError"));
        col->addWidget(error);
    }
    content_ = box;
    column_->addWidget(box);
    // Sent after each rebuild, including the one in the constructor, when no one outside can be
    // connected yet.
    emit changed();
}

} // namespace pelmora::ui
