#pragma once

#include "vault_ui/common/settings_rows.h"
#include "vault_ui/settings/settings_about_dialog.h"
#include "vault_ui/settings/settings_labels.h"
#include "vault_ui/settings/settings_sub_page.h"

#include "app_core/services/settings/setting_values.h"
#include "app_core/services/sync/sync_service.h"
#include "app_core/services/vault/vault_info_service.h"
#include "design_system/theme/themed_widget.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace pelmora {
class ZavixLabel;
}

namespace pelmora::ui {

class AppRouter;
class KeptColumn;
class SettingsDialog;
class SettingsRow;

// The sync state the settings page shows, from the sync service's status;
// none while it loads or when it cannot be read.
inline const rx::Provider<std::optional<SyncStatusView>> syncStatusViewProvider{
    [](rx::Ref& ref) -> std::optional<SyncStatusView> {
        const rx::AsyncValue<SyncStatus> status = ref.watch(syncStatusProvider);
        if (!status.hasValue())
            return std::nullopt;
        return SyncStatusView{status.value().enabled, status.value().provider};
    },
    "syncStatusViewProvider"};

inline constexpr char kUpdaterChannel[] = "cn.lumotek.pelmora.updater";

// Sends "check" to the host's updater. No updater channel is registered on
// this platform, so the default fails as a host without the channel does;
// an entry point with an updater overrides it.
using UpdateCheck = std::function<QCoro::Task<void>()>;
inline const rx::Provider<UpdateCheck> updateCheckProvider{
    [](rx::Ref&) -> UpdateCheck { return UpdateCheck(); }, "updateCheckProvider"};
QCoro::Task<void> runUpdateCheck(const UpdateCheck& check);

// Opens the system's AutoFill settings; fails where the platform has none.
using OpenAutoFillSettings = std::function<QCoro::Task<void>()>;
inline const rx::Provider<OpenAutoFillSettings> openAutoFillSettingsProvider{
    [](rx::Ref&) -> OpenAutoFillSettings { return OpenAutoFillSettings(); }, "openAutoFillSettingsProvider"};

// Opens the system's AutoFill settings; a failure is a toast on `ctx`.
void openSystemAutoFillSettings(QWidget* ctx, rx::Container& container);
// Asks for launch at login to be the opposite of what it is (unknown counts as off).
void flipLaunchAtLogin(rx::Container& container);

// The screen at "/settings": the account header and four groups of rows, each
// showing a live setting or leading to a picker, a dialog or a sub-page.
class SettingsPage : public SettingsSubPage {
    Q_OBJECT
public:
    explicit SettingsPage(rx::Container& container, QWidget* parent = nullptr);
    ~SettingsPage() override;

    SettingsRow* row(const QString& key) const;

    // The row actions, public for the renderer and tests.
    void pickTheme();
    void pickLocale();
    void pickAutoLock();
    void pickClipboardSeconds();
    void pickHotkey();
    void toggleLaunchAtLogin();
    void toggleBiometric();
    void lockNow();
    void clearClipboardNow();
    void checkForUpdates();
    void openAutoFillSettings();
    SettingsDialog* showShortcutsDialog();
    SettingsDialog* showChangeMasterPasswordDialog();
    SettingsDialog* showCliSetup();
    // Reads the version, then opens the about dialog; nothing when the
    // version cannot be read or the page has gone meanwhile.
    void showAbout();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Builds the column at the first show, then updates it in place.
    void rebuild() override;
    struct GroupSpec {
        QString title;
        std::vector<SettingsRowSpec> rows;
    };
    QWidget* makeFooter(const QStringList& lines);
    void push(const QString& location);
    struct PickerValue {
        QVariant value;
        QString label;
        std::optional<QString> secondLine;
    };
    // The values as a sheet, the current one marked; the chosen one is written.
    void showPicker(QList<PickerValue> values, const QVariant& current, std::function<void(const QVariant&)> write);

    rx::Container& container_;
    std::weak_ptr<AppRouter> router_;
    QWidget* content_ = nullptr;
    // The account header, the groups and the footer, updated in place.
    std::unique_ptr<KeptColumn> kept_;
    ZavixLabel* title_ = nullptr;
};

} // namespace pelmora::ui
