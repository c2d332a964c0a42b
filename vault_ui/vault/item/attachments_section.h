#pragma once

#include "app_core/models/vault_item.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace pelmora {
class ZavixButton;
class ZavixIconButton;
class ZavixLabel;
namespace rx {
class Container;
}
} // namespace pelmora

namespace pelmora::ui {

// A new attachment may be this large and no larger.
inline constexpr qint64 kAttachmentLimitBytes = 52'428'800;

// "1023 B", "1.0 KB", "50.0 MB".
QString attachmentSizeText(qint64 bytes);
// The MIME type guessed from the end of the lower-cased file name.
QString guessAttachmentMime(const QString& fileName);
// Reads a picked file: a regular file no larger than the limit, checked
// before a byte is read. Throws the text to show otherwise.
QByteArray readAttachmentFile(const QWidget* ctx, const QString& path);

// The attachments of one existing item: add a file, save one to disk,
// delete one. Lists what the item it is given holds; the host gives it the
// item again after a change.
class AttachmentsSection : public QWidget {
    Q_OBJECT
public:
    AttachmentsSection(rx::Container& container, VaultItem item, QWidget* parent = nullptr);
    ~AttachmentsSection() override;

    // A change of the same item: the list follows it, while a running add,
    // save or delete, its open confirmation and the error line stay.
    void setItem(VaultItem item);

    bool isBusy() const { return busy_; }
    QString errorText() const { return error_; }
    ZavixButton* addButton() const { return add_; }
    // Per row: the name label, its "size · type" line, save and delete.
    struct Row {
        ZavixLabel* name = nullptr;
        ZavixLabel* detail = nullptr;
        ZavixIconButton* save = nullptr;
        ZavixIconButton* remove = nullptr;
    };
    const QList<Row>& rows() const { return rows_; }
    ZavixLabel* emptyLabel() const { return empty_; }

    QCoro::Task<void> addFile();
    QCoro::Task<void> download(AttachmentMeta attachment);
    QCoro::Task<void> remove(AttachmentMeta attachment);

signals:
    void changed();

private:
    void present();
    void begin();
    void end(std::exception_ptr failure);

    rx::Container& container_;
    VaultItem item_;
    bool busy_ = false;
    QString error_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    ZavixButton* add_ = nullptr;
    ZavixLabel* empty_ = nullptr;
    QList<Row> rows_;
};

} // namespace pelmora::ui
