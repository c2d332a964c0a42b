#pragma once

#include "vault_ui/settings/sync/sync_backend.h"
#include "vault_ui/settings/sync/sync_cloud_drive.h"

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

class SettingsSubPage;

class SettingsDialog;

// A device id of up to 12 characters whole, a longer one as 8 and "…".
QString shortDeviceId(const QString& id);

// The screen at "/settings/sync": status, backend choice and forms, conflict
// policy, save / disable / sync now, the set-up code and the LAN source card.
class SyncSettingsPage : public ThemedWidget {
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
    bool isLanBusy() const { return lanBusy_; }
    const std::optional<QString>& errorText() const { return error_; }
    const std::optional<QString>& webDavTest() const { return webDavTest_; }
    const std::optional<SyncRunResult>& lastRun() const { return lastRun_; }
    const std::optional<LanServerInfo>& lanInfo() const { return lanInfo_; }
    bool icloudProbed() const { return icloudProbed_; }

    // The page's actions, public for the renderer and tests.
    void selectBackend(SyncBackend backend);
    void setPolicy(const QString& policy);
    void save();
    void disable();
    void testWebDav();
    void syncNow();
    // Dropbox or OneDrive: signs in through the browser.
    void connectCloudDrive(SyncBackend drive);
    void scanLanPairing();
    void startLanServer();
    void stopLanServer();
    void closeLanPairing();
    void showBootstrapQr();
    // What the renderer shows without a core behind it.
    void showSampleState(std::optional<LanServerInfo> lan, std::optional<SyncRunResult> lastRun,
                         std::optional<QString> error = std::nullopt);
    // The set-up code dialog for an export (after the confirmation).
    SettingsDialog* openBootstrapDialog(const BootstrapExport& exported);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    using Action = std::function<QCoro::Task<void>()>;
    void runWithBusy(Action action);
    static QCoro::Task<void> runBusy(QPointer<SyncSettingsPage> self, Action action);
    void rebuild();
    void scheduleRebuild();
    void prefill(const SyncStatus& status);
    void refreshLanServer();
    void probeIcloud();
    void onOauthCallback(const OauthCallback& callback);
    // failure: why the latest run failed, shown while sync is on.
    QWidget* buildStatusCard(const rx::AsyncValue<SyncStatus>& status, const std::optional<SyncFailure>& failure);
    void addBackendTiles();
    QWidget* buildActionPanel(bool enabled);
    QWidget* buildBackendForm();
    void addCloudDriveFields(QWidget* form, QVBoxLayout* col, const ZavixButton::Options& small);
    QWidget* buildLastRunCard(const SyncRunResult& run);
    QWidget* buildBootstrapCard();
    QWidget* buildAuthFallback();
    QWidget* input(Field f, const QString& name, const QString& hint, std::optional<int> icon, bool obscure);
    std::optional<CloudDriveTokens>& driveTokens(SyncBackend drive);

    rx::Container& container_;
    std::unique_ptr<rx::WatchScope> scope_;
    std::unique_ptr<rx::WatchScope> lifetime_;
    SettingsSubPage* frame_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::vector<ZavixTextController*> fields_;
    bool built_ = false;
    bool rebuildQueued_ = false;

    QString policy_ = QStringLiteral("lww");
    SyncBackend backend_ = SyncBackend::localFolder;
    bool prefilled_ = false;
    bool busy_ = false;
    std::optional<QString> error_;
    std::optional<QString> webDavTest_;
    std::optional<QString> icloudPath_;
    bool icloudProbed_ = false;
    std::optional<CloudDriveTokens> dropboxTokens_;
    std::optional<CloudDriveTokens> oneDriveTokens_;
    std::optional<QString> pendingAuthUrl_;
    // The drive whose sign-in the core waits for on this page's behalf;
    // cancelled when the page goes.
    std::optional<SyncBackend> signInWaiting_;
    // Links being judged by the core and the failure of the last cancel
    // link it took, shared with the coroutines that outlive a rebuild.
    struct LinkJudging;
    std::shared_ptr<LinkJudging> links_;
    std::optional<LanServerInfo> lanInfo_;
    bool lanBusy_ = false;
    std::optional<SyncRunResult> lastRun_;
    std::optional<qint64> lastCallbackAt_;
    bool sampleStatus_ = false;
};

} // namespace pelmora::ui
