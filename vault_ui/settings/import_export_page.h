#pragma once

#include "design_system/theme/themed_widget.h"
#include "platform/rx/rx.h"

#include "app_core/services/import_export/import_service.h"

#include <QCoro/QCoroTask>

#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace pelmora::ui {

class SettingsSubPage;

class SettingsDialog;

// Asks which file to open: a filter label and extensions (empty: any file),
// or a folder when `folder` is set. None when the user chose nothing.
using OpenLocationPicker =
    std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, QString label, QStringList extensions, bool folder)>;
QCoro::Task<std::optional<QString>> pickOpenLocationWithDialog(QWidget* parent, QString label, QStringList extensions,
                                                               bool folder);
inline const rx::Provider<OpenLocationPicker> openLocationPickerProvider{
    [](rx::Ref&) -> OpenLocationPicker { return pickOpenLocationWithDialog; }, "openLocationPickerProvider"};

// Size limits of files read for an import.
inline constexpr qint64 kTextImportLimit = 16LL * 1024 * 1024;
inline constexpr qint64 kBinaryImportLimit = 256LL * 1024 * 1024;

// Reads a chosen file after checking that it is a regular file within the
// limit; throws a FileSystemError-like text error otherwise, before reading.
QByteArray readImportFile(const QString& path, qint64 limit);
// The same, decoded as UTF-8; invalid UTF-8 is refused.
QString readImportText(const QString& path, qint64 limit = kTextImportLimit);
// An encrypted backup is text but carries attachments: it is read within the
// binary limit, the most an export writes.
inline constexpr qint64 kBackupImportLimit = kBinaryImportLimit;

// The one-line text of a failed action, by the error's kind; a refused input
// keeps the core's reason after the fixed text.
QString humanizeImportError(const QWidget* ctx, std::exception_ptr error);

// "<source>: <imported> imported / <skipped> skipped" and its tone.
QString importOutcomeText(const QWidget* ctx, const QString& source, const ImportOutcome& outcome);
// The details list: the first 50 as "• <message>", then the omitted count.
QStringList importDetailLines(const QWidget* ctx, const QStringList& messages);

// The screen at "/settings/import-export".
class ImportExportPage : public ThemedWidget {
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

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    using Action = std::function<QCoro::Task<void>()>;
    // Runs one action at a time; a failure becomes the error toast.
    void withBusy(Action action, bool reload);
    static QCoro::Task<void> runBusy(QPointer<ImportExportPage> self, Action action, bool reload);
    void setBusy(bool busy);
    void rebuildRows();
    void toastResult(const QString& source, const ImportOutcome& outcome);
    // Reads the chosen file (size checked first) and hands it to the import service.
    using ReadAndImport = std::function<QCoro::Task<ImportOutcome>(ImportService&, const QString& path)>;
    // The common import: pick a file by the filter, read and import it, show the outcome.
    void importFile(QString label, QStringList extensions, QString source, ReadAndImport run);
    // Runs an import already started and shows its outcome while the page is shown.
    static QCoro::Task<void> runOnePasswordChooser(QPointer<ImportExportPage> self, QPointer<QWidget> anchor);
    static QCoro::Task<void> finishImport(QPointer<ImportExportPage> self, QString source,
                                          QCoro::Task<ImportOutcome> importing);

    rx::Container& container_;
    QVBoxLayout* column_ = nullptr;
    SettingsSubPage* frame_ = nullptr;
    QWidget* content_ = nullptr;
    bool busy_ = false;
    bool built_ = false;
};

} // namespace pelmora::ui
