#pragma once

#include "vault_ui/incoming/bootstrap_form.h"
#include "vault_ui/incoming/qr_scan.h"

#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

namespace pelmora::channels {
class Endpoint;
}

namespace pelmora {
class ZavixButton;
class ZavixInput;
class ZavixLabel;
} // namespace pelmora

namespace pelmora::ui {

class AuthScaffold;

// The folder of the application's iCloud Drive container, or none when iCloud
// Drive cannot be used; a failure counts as none with the caller. The app
// asks its host (icloudContainerProbeOver); without a host, none.
using IcloudContainerProbe = std::function<QCoro::Task<std::optional<QString>>()>;
inline const rx::Provider<IcloudContainerProbe> icloudContainerProbeProvider{
    [](rx::Ref&) -> IcloudContainerProbe {
        return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    },
    "icloudContainerProbeProvider"};

// Asks the host's iCloud channel for "containerURL": its text, or none when
// it answers nothing. Fails as the call fails (a host without the channel).
IcloudContainerProbe icloudContainerProbeOver(channels::Endpoint& endpoint);

// The folder chooser: the chosen folder, or none when cancelled.
using FolderPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget* context)>;
QCoro::Task<std::optional<QString>> pickFolderWithDialog(QWidget* context);
inline const rx::Provider<FolderPicker> folderPickerProvider{
    [](rx::Ref&) -> FolderPicker { return pickFolderWithDialog; }, "folderPickerProvider"};

// Reads a set-up or pairing code from a picked image: none when nothing
// usable was read (the reader tells the user why).
using PairingCodeScanner = std::function<QCoro::Task<std::optional<PairingPayload>>(QWidget* context)>;
inline const rx::Provider<PairingCodeScanner> pairingCodeScannerProvider{
    [](rx::Ref&) -> PairingCodeScanner { return scanQrPayload; }, "pairingCodeScannerProvider"};

// Chooses one of several vaults on the remote: the picked id, or none.
using VaultChooser = std::function<QCoro::Task<std::optional<QString>>(QWidget* context, QStringList ids)>;
QCoro::Task<std::optional<QString>> chooseVaultInSheet(QWidget* context, QStringList ids);
inline const rx::Provider<VaultChooser> vaultChooserProvider{
    [](rx::Ref&) -> VaultChooser { return chooseVaultInSheet; }, "vaultChooserProvider"};

// "/welcome/bootstrap": connects this device to a vault another device keeps
// in a sync destination.
class BootstrapFromSyncPage : public QWidget {
    Q_OBJECT
public:
    BootstrapFromSyncPage(rx::Container& container, QString location, QWidget* parent = nullptr);

    const BootstrapForm& form() const { return form_; }
    QString errorText() const { return error_; }
    bool isBusy() const { return form_.busy; }
    ZavixButton* scanButton() const { return scan_; }
    ZavixButton* submitButton() const { return submit_; }
    ZavixInput* masterPasswordInput() const { return password_; }
    QWidget* tab(SyncDestination destination) const;
    // The inputs of the shown section, top to bottom.
    QList<ZavixInput*> sectionInputs() const;
    // The status line of the iCloud, local-network, S3 or OneDrive section.
    QString statusText() const;

    void selectDestination(SyncDestination destination);
    void scan();
    // Fills the form from a code as a scan does, and says what it took.
    void takeCode(const PairingPayload& payload);
    void pickFolder();
    // Runs only when the form may be sent.
    void submit();

private:
    QCoro::Task<> probeIcloud();
    QCoro::Task<> scanFlow();
    QCoro::Task<> pickFolderFlow();
    QCoro::Task<> submitFlow(std::optional<QString> target);
    void rebuildSection();
    void refresh();
    void setError(const QString& text);
    void setBusy(bool busy);

    rx::Container& container_;
    AuthScaffold* scaffold_;
    BootstrapForm form_;
    bool icloudProbed_ = false;
    QString error_;
    QList<QWidget*> tabs_;
    // The code-only destination (S3, OneDrive) whose code was read: its tab shows.
    std::optional<SyncDestination> codeTab_;
    QWidget* sectionHolder_;
    QWidget* section_ = nullptr;
    QList<ZavixInput*> sectionInputs_;
    ZavixLabel* status_ = nullptr;
    ZavixButton* scan_;
    ZavixInput* password_;
    QWidget* errorRow_;
    ZavixLabel* errorLabel_;
    ZavixButton* submit_;
};

} // namespace pelmora::ui
