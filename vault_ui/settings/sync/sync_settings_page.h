#pragma once

#include "vault_ui/settings/settings_sub_page.h"
#include "vault_ui/settings/sync/sync_backend.h"

#include "app_core/services/host/deeplink_service.h"
#include "app_core/services/sync/sync_service.h"
#include "design_system/components/zavix_button.h"
#include "design_system/theme/themed_widget.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace pelmora {
class ZavixTextController;
}

namespace pelmora::ui {


class KeptColumn;
class SettingsDialog;
class SyncCloudDriveCard;
class SyncLanCard;

// A device id of up to 12 characters whole, a longer one as 8 and "…".
QString shortDeviceId(const QString& id);

// The screen at "/settings/sync": status, backend choice and forms, conflict
// policy, save / disable / sync now, the set-up code and the LAN source card.
class SyncSettingsPage : public SettingsSubPage {
    Q_OBJECT
public:
    enum class Field {
        folder, webdavUrl, webdavUser, webdavPassword, dropboxFolder, s3Bucket, s3Region, s3AccessKey, s3SecretKey,
        s3Endpoint, lanHost, lanPort, lanPairingCode, lanCertificateId
    };

    explicit SyncSettingsPage(rx::Container& container, QWidget* parent = nullptr);
    ~SyncSettingsPage() override;

    ZavixTextController* field(Field f) const;
    SyncBackend backend() const { return backend_; }
    const QString& policy() const { return policy_; }
    bool isBusy() const { return busy_; }
    bool isLanBusy() const;
    // The error shown, which belongs to the backend selected when it came.
    std::optional<QString> errorText() const;
    const std::optional<QString>& webDavTest() const { return webDavTest_; }
    const std::optional<SyncRunResult>& lastRun() const { return lastRun_; }
    const std::optional<LanServerInfo>& lanInfo() const;

    // The page's actions, public for the renderer and tests.
    void selectBackend(SyncBackend backend);
    void setPolicy(const QString& policy);
    void save();
    void disable();
    void testWebDav();
    void syncNow();
    void scanLanPairing();
    void showBootstrapQr();
    // The set-up code dialog for an export (after the confirmation).
    SettingsDialog* openBootstrapDialog(const BootstrapExport& exported);

private:
    using Action = std::function<QCoro::Task<void>()>;
    void runWithBusy(Action action);
    static QCoro::Task<void> runBusy(QPointer<SyncSettingsPage> self, SyncBackend backend, Action action);
    QString barTitle() const override;
    void rebuild() override;
    void scheduleRebuild();
    void prefill(const SyncStatus& status);
    void probeIcloud();
    // failure: why the latest run failed, shown while sync is on.
    QWidget* buildStatusCard(const rx::AsyncValue<SyncStatus>& status, const std::optional<SyncFailure>& failure);
    QVariant statusLook(const rx::AsyncValue<SyncStatus>& status, const std::optional<SyncFailure>& failure) const;
    QWidget* buildBackendTiles();
    QWidget* buildActionPanel(bool enabled);
    QWidget* buildBackendForm();
    QWidget* buildLastRunCard(const SyncRunResult& run);
    QWidget* buildBootstrapCard();
    QWidget* input(Field f, const QString& name, const QString& hint, std::optional<int> icon, bool obscure);

    rx::Container& container_;
    QWidget* content_ = nullptr;
    std::unique_ptr<KeptColumn> kept_;
    std::vector<ZavixTextController*> fields_;

    QString policy_ = QStringLiteral("lww");
    SyncBackend backend_ = SyncBackend::localFolder;
    bool prefilled_ = false;
    bool busy_ = false;
    std::optional<QString> error_;
    // The backend whose action failed: its form alone shows the error.
    SyncBackend errorBackend_ = SyncBackend::localFolder;
    std::optional<QString> webDavTest_;
    std::optional<QString> icloudPath_;
    bool icloudProbed_ = false;
    std::optional<SyncRunResult> lastRun_;
    // Parts with their own state; destroyed before the page's widgets.
    std::unique_ptr<SyncCloudDriveCard> cloudDrive_;
    std::unique_ptr<SyncLanCard> lan_;
};

} // namespace pelmora::ui
