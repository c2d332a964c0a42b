#pragma once

// Signing in to a cloud drive (Dropbox, OneDrive) through the browser: the
// service's calls for either drive behind one set of names, and the part of
// the sync page that runs the sign-in and holds what it hands back.

#include "vault_ui/settings/sync/sync_backend.h"

#include "app_core/services/host/deeplink_service.h"
#include "design_system/components/zavix_button.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace pelmora {
class SyncService;
namespace rx {
class Container;
class WatchScope;
} // namespace rx
} // namespace pelmora

namespace pelmora::ui {

// What a finished sign-in hands back; extra is OneDrive's, none when empty.
struct CloudDriveTokens {
    QString token;
    std::optional<QString> extra;
    bool operator==(const CloudDriveTokens&) const = default;
};

// The caller keeps service alive until each call ends.
QCoro::Task<QString> cloudDriveSignInStart(SyncService& service, SyncBackend drive);
QCoro::Task<CloudDriveTokens> cloudDriveSignInWait(SyncService& service, SyncBackend drive);
QCoro::Task<CloudDriveTokens> cloudDriveSubmitCode(SyncService& service, SyncBackend drive, std::optional<QString> code,
                                                   std::optional<QString> error, QString state);
QCoro::Task<void> cloudDriveSignInCancel(SyncService& service, SyncBackend drive);

// The sign-in to Dropbox or OneDrive on the sync page: the connect button's
// flow, the browser's callback link, the copy-the-address fallback and the
// tokens a finished sign-in hands back. Leaving the page (destroying this)
// abandons a sign-in the core still waits for.
class SyncCloudDriveCard : public QObject {
public:
    using Action = std::function<QCoro::Task<void>()>;

    // host: the page the card's toasts and texts belong to.
    SyncCloudDriveCard(rx::Container& container, QWidget* host);
    ~SyncCloudDriveCard() override;

    // The tokens of the drive's finished sign-in, none before one.
    const std::optional<CloudDriveTokens>& tokens(SyncBackend drive) const;
    // Signs in to drive through the browser, run through runBusy.
    void signIn(SyncBackend drive);

    // The drive's rows in the backend form; busy: the page is working and the
    // connect button does nothing. folderInput makes Dropbox's folder field.
    void addFields(SyncBackend drive, bool busy, QWidget* form, QVBoxLayout* col, const ZavixButton::Options& small,
                   const std::function<QWidget*()>& folderInput);
    // What those rows show besides the page's own state.
    QVariant look(SyncBackend drive) const;

    // Runs an action under the page's busy state and error banner.
    std::function<void(Action)> runBusy;
    // The state changed: the form shown is out of date.
    std::function<void()> onChanged;

private:
    struct LinkJudging;
    void changed();
    void onOauthCallback(const OauthCallback& callback);
    std::optional<CloudDriveTokens>& driveTokens(SyncBackend drive);
    QWidget* buildAuthFallback();

    rx::Container& container_;
    QPointer<QWidget> host_;
    std::unique_ptr<rx::WatchScope> lifetime_;
    std::optional<CloudDriveTokens> dropboxTokens_;
    std::optional<CloudDriveTokens> oneDriveTokens_;
    std::optional<QString> pendingAuthUrl_;
    // The drive whose sign-in the core waits for on this page's behalf;
    // cancelled when the page goes.
    std::optional<SyncBackend> signInWaiting_;
    // Links being judged by the core and the failure of the last cancel
    // link it took, shared with the coroutines that outlive a rebuild.
    std::shared_ptr<LinkJudging> links_;
    std::optional<qint64> lastCallbackAt_;
};

} // namespace pelmora::ui
