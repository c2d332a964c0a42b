#pragma once

// Pieces the shared-vault pages and dialogs have in common: role texts, field
// captions, the fingerprint box and the form body every dialog is built on.

#include "vault_ui/common/settings_dialog.h"

#include "design_system/components/zavix_button.h"
#include "design_system/theme/themed_widget.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace pelmora {
class ZavixInput;
class ZavixLabel;
} // namespace pelmora

namespace pelmora::ui {

// The display text of a role; only the exact lower-case role names are translated.
QString sharedVaultRoleLabel(bool zh, const QString& role);
QString sharedVaultRoleLabel(const QWidget* ctx, const QString& role);

// A small semibold caption in the secondary colour, shown above an input.
ZavixLabel* sharedVaultCaption(const QString& text, QWidget* parent);

// Selectable monospace text (vault ids, fingerprints), shown as plain text.
QWidget* sharedVaultMonoText(const QString& text, bool small, QWidget* parent);

// A fingerprint exactly as the core gave it, with a button that copies it to
// the plain clipboard (not cleared later: it is public).
class SharedFingerprintBox : public ThemedWidget {
    Q_OBJECT
public:
    SharedFingerprintBox(QString fingerprint, QWidget* parent = nullptr);
    const QString& fingerprint() const { return fingerprint_; }
    void copy();
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString fingerprint_;
};

// The body of a shared-vault dialog: a column of content, an error line at the
// end, and the busy state that locks inputs and the dialog's buttons.
class SharedDialogForm : public QWidget {
    Q_OBJECT
public:
    explicit SharedDialogForm(QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // Removes every content widget (the error line is re-added by rebuild()).
    void clearContent();
    QVBoxLayout* column() const { return column_; }
    void addCaption(const QString& text);
    ZavixInput* addInput(const QString& name, const QString& hint, bool obscure);
    // Appends the error line (shown only when an error is set).
    void addErrorLine();

    void setError(std::optional<QString> text);
    const std::optional<QString>& error() const { return error_; }
    bool isBusy() const { return busy_; }
    void setBusy(bool busy);

    // The dialog around the form and its two buttons; a busy form disables both.
    void attach(SettingsDialog* dialog, ZavixButton* primary, ZavixButton* cancel, std::function<void()> onPrimary);
    SettingsDialog* dialog() const { return dialog_; }
    ZavixButton* primaryButton() const { return primary_; }
    ZavixButton* cancelButton() const { return cancel_; }
    // Gives the primary button a new label and action (the next step).
    void setPrimary(const QString& label, std::function<void()> onPrimary);
    void setDialogTitle(const QString& title, bool danger = false);
    // What a click on the primary button does (nothing while busy).
    void pressPrimary();
    // Ends the dialog with a result; a second call does nothing.
    void finish(bool result);
    // True while the dialog is open and this form still exists.
    static bool stillShown(const QPointer<SharedDialogForm>& form);
    void refit();

    // Set by the opener: called once with the dialog's result.
    std::function<void(bool)> onResult;

private:
    void applyButtons();

    QVBoxLayout* column_;
    ZavixLabel* errorLine_ = nullptr;
    std::optional<QString> error_;
    bool busy_ = false;
    bool answered_ = false;
    QPointer<SettingsDialog> dialog_;
    QPointer<ZavixButton> primary_;
    QPointer<ZavixButton> cancel_;
    std::function<void()> onPrimary_;
};

// Opens a dialog around `form` with a primary button and "Cancel"; a close by
// any other way than finish() answers false.
SettingsDialog* openSharedDialog(QWidget* ctx, SharedDialogForm* form, const QString& objectName, const QString& title,
                                 int maxContentWidth, const QString& primaryLabel, bool primaryDanger,
                                 std::function<void()> onPrimary, std::function<void(bool)> onResult);

} // namespace pelmora::ui
