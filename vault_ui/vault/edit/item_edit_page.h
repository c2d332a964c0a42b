#pragma once

#include "vault_ui/vault/edit/custom_fields_editor.h"
#include "vault_ui/vault/edit/item_edit_state.h"
#include "vault_ui/vault/edit/smart_paste_button.h"
#include "vault_ui/vault/edit/tags_editor.h"
#include "vault_ui/vault/item/attachments_section.h"

#include "app_core/services/vault/smart_paste.h"

#include "design_system/theme/themed_widget.h"
#include "platform/clock/scheduler.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QPointer>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace pelmora {
class ColoredPasswordController;
class PasswordStrengthMeter;
class ZavixButton;
class ZavixIconButton;
class ZavixInput;
class ZavixLabel;
class ZavixTextController;
} // namespace pelmora

namespace pelmora::ui {

struct ExtraFieldSpec;

// The item editor: a new item of a kind, or an existing item by id; on a
// route or embedded in the vault home's right pane. Nothing reaches the
// vault before a save.
class ItemEditPage : public ThemedWidget {
    Q_OBJECT
public:
    ItemEditPage(rx::Container& container, std::optional<QString> itemId, ItemKind newKind, bool embedded,
                 QWidget* parent = nullptr);
    ~ItemEditPage() override;

    // True when the editor may be left: nothing changed, the user chose not
    // to save, or the save went through. Never closes the editor itself.
    QCoro::Task<bool> confirmExit();
    // True when the item was handed to the vault service.
    QCoro::Task<bool> save();
    // Save, then close when it went through (the header button, Ctrl+Enter).
    void saveAndClose();
    // Ask, then close when allowed (Cancel, Esc, back).
    void maybePop();

    bool isNew() const { return isNew_; }
    bool isEmbedded() const { return embedded_; }
    bool isDetailLoaded() const { return detailLoaded_; }
    ItemKind kind() const { return base_.kind(); }
    const VaultItem& base() const { return base_; }
    EditorDraft draft() const;
    bool isDirty() const;
    const QString& titleError() const { return titleError_; }
    const QString& totpError() const { return totpError_; }

    // The form's texts and rows, for hosts and tests.
    ZavixTextController* titleText() const { return title_; }
    ZavixTextController* usernameText() const { return username_; }
    ZavixTextController* passwordText() const;
    ZavixTextController* websiteText() const { return website_; }
    ZavixTextController* notesText() const { return notes_; }
    ZavixTextController* totpText() const { return totp_; }
    // The one-time-password row's input and its "Scan QR code" button (login only).
    ZavixInput* totpInput() const { return totpInput_; }
    ZavixIconButton* totpScanButton() const { return totpScan_; }
    // The menu of the scan button, then the scan of a picked image.
    void scanTotpQr();
    ZavixTextController* extraText(const QString& key) const;
    // The custom-field rows and the tags, once the form is built.
    CustomFieldsEditor* customFieldsEditor() const { return customFields_; }
    TagsEditor* tagsEditor() const { return tagsEditor_; }
    const QStringList& tags() const { return tags_; }
    // The vault row of a new item (shown with two vaults or more), and the
    // vault the user picked there.
    QWidget* vaultRow() const { return vaultRow_; }
    const std::optional<QString>& chosenVaultId() const { return chosenVault_; }
    void chooseVault(const QString& vaultId);
    ZavixButton* primaryButton() const { return primary_; }
    ZavixButton* cancelButton() const { return cancel_; }
    QWidget* form() const { return form_; }
    // The attachments of an existing item (none for a new one).
    AttachmentsSection* attachmentsSection() const { return attachments_; }

    // Smart paste, on a new login only: the header button that fills the
    // form from the clipboard, and the writing of one parsed group.
    SmartPasteButton* smartPasteButton() const { return smartPaste_; }
    void applySmartPaste(const SmartPastePrefill& group);
    // The form found no website in what it filled; shown under the website row.
    bool showsMissingWebsiteHint() const { return missingWebsite_; }
    QWidget* missingWebsiteHint() const { return websiteHint_; }

signals:
    void closed();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void buildForm();
    void buildTitleRow(bool zh, ItemKind kind);
    void buildAccountCard(bool zh, ItemKind kind);
    void addPasswordField(QVBoxLayout* column, bool zh, ItemKind kind);
    void addKindFields(QVBoxLayout* column, bool zh, ItemKind kind);
    void addWebsiteRow(QVBoxLayout* column);
    void addTotpRow(QVBoxLayout* column);
    void buildNotesCard(ItemKind kind);
    QList<CustomFieldDraft> currentCustomFields() const;
    void fillConcealedExtra(QWidget* slot, const ExtraFieldSpec& spec);
    void rebuildAttachments();
    void refreshAttachments();
    void rebuildVaultPicker();
    void openVaultMenu();
    void loadDetail();
    void applyDetail(const VaultItem& detail);
    void setTitleError(const QString& text);
    void setTotpError(const QString& text);
    void onPasswordChanged();
    bool smartPasteApplies() const;
    void takeSmartPaste(const SmartPastePrefill& group);
    void maybeExpandPastedBlob(const QString& text, ZavixTextController* field);
    void takePendingSmartPaste();
    void setMissingWebsite(bool missing);
    void close();
    void confirmTrash();
    QCoro::Task<bool> validate();
    QString leaveWhat() const;

    rx::Container& container_;
    std::optional<QString> itemId_;
    bool embedded_;
    bool isNew_;
    bool built_ = false;
    bool detailLoaded_ = false;
    bool closing_ = false;
    VaultItem base_;

    ZavixTextController* title_;
    ZavixTextController* username_;
    ColoredPasswordController* password_;
    ZavixTextController* website_;
    ZavixTextController* notes_;
    ZavixTextController* totp_;
    QList<std::pair<QString, ZavixTextController*>> extras_;
    // The custom fields while no editor shows them: before the form is built
    // and while it is built again.
    QList<CustomFieldDraft> unshownCustomFields_;
    QStringList tags_;
    QString titleError_;
    bool saving_ = false;
    QString totpError_;
    bool passwordShown_ = false;
    bool totpShown_ = false;
    QSet<QString> revealedExtras_;  // kind fields holding a secret, shown in clear
    bool missingWebsite_ = false;
    bool applyingPaste_ = false;
    int score_ = 0;
    platform::TimerHandle scoreTimer_;
    int scoreTicket_ = 0;

    QVBoxLayout* column_ = nullptr;
    QWidget* form_ = nullptr;
    ZavixButton* primary_ = nullptr;
    ZavixButton* cancel_ = nullptr;
    SmartPasteButton* smartPaste_ = nullptr;
    QWidget* websiteHint_ = nullptr;
    ZavixLabel* titleErrorLabel_ = nullptr;
    ZavixLabel* totpErrorLabel_ = nullptr;
    ZavixInput* titleInput_ = nullptr;
    ZavixInput* totpInput_ = nullptr;
    ZavixIconButton* totpScan_ = nullptr;
    PasswordStrengthMeter* meter_ = nullptr;
    QPointer<CustomFieldsEditor> customFields_;
    std::unique_ptr<rx::WatchScope> vaultScope_;
    QWidget* vaultSlot_ = nullptr;
    QPointer<QWidget> vaultRow_;
    std::optional<QString> chosenVault_;
    QList<std::pair<QString, QString>> vaults_;  // id, name as last listed
    QString shownVault_;
    QPointer<TagsEditor> tagsEditor_;
    QWidget* attachmentsSlot_ = nullptr;
    QPointer<AttachmentsSection> attachments_;
};

} // namespace pelmora::ui
