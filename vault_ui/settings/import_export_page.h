#pragma once

#include "vault_ui/settings/settings_sub_page.h"

#include "platform/rx/rx.h"

#include "app_core/services/import_export/import_service.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QStringList>

#include <functional>
#include <vector>

class QVBoxLayout;

namespace pelmora::ui {

class SettingsDialog;
class SettingsRow;
enum class ImportSource;

// The screen at "/settings/import-export".
class ImportExportPage : public SettingsSubPage {
    Q_OBJECT
public:
    explicit ImportExportPage(rx::Container& container, QWidget* parent = nullptr);
    ~ImportExportPage() override;

    bool isBusy() const { return busy_; }

    // The row actions, public for the renderer and tests.
    void importChromeCsv();
    void importLastPass();
    void importBitwarden();
    void import1Pux();
    void import1Pif();
    // The two 1Password formats as a menu at the row (a titled sheet on the phone layout).
    void chooseOnePassword();
    void importKdbx();
    void importQzvault();
    void exportQzvault();
    void exportPlainCsv();
    void saveEmergencyKit();
    SettingsDialog* showErrorsDialog(const QString& title, const QStringList& messages);

private:
    using Action = std::function<QCoro::Task<void>()>;
    // Runs one action at a time; a failure becomes the error toast.
    void withBusy(Action action, bool reload);
    static QCoro::Task<void> runBusy(QPointer<ImportExportPage> self, Action action, bool reload);
    void setBusy(bool busy);
    QString barTitle() const override;
    // Made at first show; later only the busy state changes, on the rows as they are.
    void rebuild() override;
    void build();
    void toastResult(const QString& source, const ImportOutcome& outcome);
    // One import from another password manager, its outcome shown while the page is.
    void runImport(ImportSource source);
    static QCoro::Task<void> runOnePasswordChooser(QPointer<ImportExportPage> self, QPointer<QWidget> anchor);

    rx::Container& container_;
    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
    struct Row {
        SettingsRow* row;
        QWidget* group;
        std::function<void()> action;
    };
    std::vector<Row> rows_;
    bool busy_ = false;
};

} // namespace pelmora::ui
