// The import and export page over a themed window on virtual time, with
// fake importers, file pickers, vault info and a vault whose backups fail.
#pragma once

#include "vault_ui/common/settings_dialog.h"
#include "vault_ui/settings/import_export_page.h"
#include "vault_ui/incoming/import_files.h"
#include "vault_ui/settings/import_texts.h"
#include "vault_ui/utils/save_file.h"

#include "app_core/services/auth/biometric_service.h"
#include "app_core/services/common/service_providers.h"
#include "app_core/services/import_export/import_service.h"
#include "app_core/services/settings/impl/preference_store.h"
#include "app_core/services/settings/preferences_service.h"
#include "app_core/services/settings/settings_providers.h"
#include "app_core/services/vault/impl/memory_vault_service.h"
#include "app_core/services/vault/vault_info_service.h"
#include "app_core/services/common/core_failure.h"
#include "design_system/components/confirm_dialog.h"
#include "platform/async/completer.h"
#include "platform/rx/rx.h"

#include "vault_ui/tests/utils/ui/helper_window.h"

#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace pelmora::ui::testing {

// Records what reached the importers; the outcome and failure are set per case.
class FakeImports final : public ImportService {
public:
    // The call is noted before the answer is made, so an import that is held or fails still shows
    // in calls. Three bytes with no key file and password x give "kdbx 3 key=- pw=x"; an empty key
    // file gives "key=" instead of the dash. The key and the password go in through one arg call,
    // so a %3 inside the key text is not taken for the password's place.
    QCoro::Task<ImportOutcome> importKdbx(QByteArray database, std::optional<QByteArray> keyFile, QString password) override
    {
        calls << u"kdbx %1 key=%2 pw=%3"_s
                     .arg(database.size())
                     .arg(keyFile ? QString::fromUtf8(*keyFile) : u"-"_s, password);
        return answer();
    }
    QCoro::Task<ImportOutcome> importLastPassCsv(QString csv) override
    {
        calls << u"lastpass "_s + csv;
        return answer();
    }
    QCoro::Task<ImportOutcome> importBrowserCsv(QString csv) override
    {
        calls << u"browser "_s + csv;
        return answer();
    }
    QCoro::Task<ImportOutcome> importBitwardenJson(QString json) override
    {
        calls << u"bitwarden "_s + json;
        return answer();
    }
    QCoro::Task<ImportOutcome> import1Pif(QString text) override
    {
        calls << u"1pif "_s + text;
        return answer();
    }
    // The archive is binary, so its size stands for it; the text importers note the whole text.
    QCoro::Task<ImportOutcome> import1Pux(QByteArray archive) override
    {
        calls << u"1pux %1"_s.arg(archive.size());
        return answer();
    }

    // The shared ending of the importers: wait at the gate if there is one, then throw or return.
    // The failure and the outcome are read after the wait, so a test may still set them while the
    // import is held.
    QCoro::Task<ImportOutcome> answer()
    {
        if (hold) {
            // The copy lives in the coroutine frame, so a test may reset hold while this one is
            // still waiting on it.
            async::Completer<void> gate = *hold;
            co_await gate;
        }
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());
        // A copy: g++ 12 moves from a member named in co_return.
        ImportOutcome answered = outcome;
        co_return answered;
    }

    QStringList calls;
    ImportOutcome outcome;
    // Empty means success; other text is thrown as a std::runtime_error with these words.
    QString failure;
    std::optional<async::Completer<void>> hold;
};

// Keeps the recovery key itself, in two steps that can be held or refused, and passes the vault
// list and item calls on to the stub. A test tells a key that was merely made from one in effect
// by comparing prepared with replaced and current.
class FakeVaultInfo final : public VaultInfoService {
public:
    explicit FakeVaultInfo(platform::Scheduler& s) : stub(s) {}
    QCoro::Task<VaultInfo> get() override { return stub.get(); }
    QCoro::Task<QList<VaultListEntry>> listVaults() override { return stub.listVaults(); }
    QCoro::Task<QString> currentVaultId() override { return stub.currentVaultId(); }
    QCoro::Task<QString> newVaultId() override { return stub.newVaultId(); }
    QCoro::Task<VaultListEntry> createNamedVault(QString a, QString b, QString c) override { return stub.createNamedVault(a, b, c); }
    QCoro::Task<void> renameVault(QString a, QString b) override { return stub.renameVault(a, b); }
    QCoro::Task<void> deleteVault(QString a) override { return stub.deleteVault(a); }
    QCoro::Task<void> setActiveVault(QString a) override { return stub.setActiveVault(a); }
    QCoro::Task<int> moveAllItems(QString a, QString b) override { return stub.moveAllItems(a, b); }
    QCoro::Task<int> vaultItemCount(QString a) override { return stub.vaultItemCount(a); }
    QCoro::Task<std::optional<QString>> accountFingerprint() override { co_return u"FP-1234"_s; }
    // ADD_FAILURE marks the test as failed but does not stop it, so the coroutine still has to
    // return something.
    QCoro::Task<QString> setupRecoveryKey() override
    {
        ADD_FAILURE() << "the key is replaced only through prepare and commit";
        co_return QString();
    }
    // Makes a key without putting it in effect: current and replaced stay as they are until the
    // commit. The number follows the count of calls, so the first key is RK-NEW-1, and a second
    // attempt after a refused commit gets RK-NEW-2.
    QCoro::Task<QString> prepareRecoveryKey() override
    {
        // Counted before the wait, so a test can wait for prepared == 1 and know that the key is
        // being made while the gate is closed.
        ++prepared;
        const QString key = u"RK-NEW-%1"_s.arg(prepared);
        if (holdPrepare) {
            async::Completer<void> gate = *holdPrepare;
            co_await gate;
        }
        co_return key;
    }
    QCoro::Task<void> commitRecoveryKey(QString key) override
    {
        // The refusal comes before any change, so after it replaced and current still describe the
        // old key.
        if (failCommit)
            throw CoreFailureError(*failCommit);
        ++replaced;
        current = key;
        co_return;
    }
    QCoro::Task<void> resetMasterPasswordWithRecoveryKey(QString, QString) override { co_return; }
    QCoro::Task<std::optional<QString>> masterPasswordHint() override { co_return std::nullopt; }
    QCoro::Task<void> setMasterPasswordHint(std::optional<QString>) override { co_return; }
    QCoro::Task<void> eraseLocalData() override { co_return; }

    StubVaultInfoService stub;
    int prepared = 0;
    int replaced = 0;
    QString current = u"RK-OLD"_s;
    // Stays set after a refusal: further commits fail too until the test clears it.
    std::optional<CoreErrorKind> failCommit;
    std::optional<async::Completer<void>> holdPrepare;
};

// The vault whose backups fail as the core says: a wrong backup password, a
// backup larger than a restore reads.
// It also counts its reloads.
class RefusingBackupVault final : public MemoryVaultService {
public:
    using MemoryVaultService::MemoryVaultService;
    // The co_return after the throw is never reached, but it makes this a coroutine: the error is
    // kept in the task and reaches the caller at co_await, not at the call itself.
    QCoro::Task<int> importEncryptedBundle(QByteArray, QString) override
    {
        throw CoreFailureError(CoreErrorKind::invalidCredentials);
        co_return 0;
    }
    QCoro::Task<QByteArray> exportEncryptedBundle(QString) override
    {
        throw CoreFailureError(CoreErrorKind::invalidInput, "the backup would be larger than 256 MiB, more than a restore reads");
        co_return QByteArray();
    }
    // The file variants fail with the same kinds and words as the byte array ones, so a test sees
    // the same refusal whichever way the backup is passed.
    QCoro::Task<int> importEncryptedBundleFile(QString, QString) override
    {
        throw CoreFailureError(CoreErrorKind::invalidCredentials);
        co_return 0;
    }
    QCoro::Task<int> exportEncryptedBundleToFile(QString, QString) override
    {
        throw CoreFailureError(CoreErrorKind::invalidInput, "the backup would be larger than 256 MiB, more than a restore reads");
        co_return 0;
    }
    // The count goes up when a reload starts, not when it ends, so a test can see one that is
    // still held. The base class reloads only after the gate opens.
    QCoro::Task<> refresh() override
    {
        ++refreshes;
        if (holdRefresh) {
            const async::Completer<void> gate = *holdRefresh;
            co_await gate;
        }
        co_await MemoryVaultService::refresh();
    }
    int refreshes = 0;
    // Set: a reload (the new list being read and built) waits for it.
    std::optional<async::Completer<void>> holdRefresh;
};

// Biometric unlock on: the confirmation is the system prompt, which agrees.
class AgreeingBiometrics final : public BiometricService {
public:
    QCoro::Task<BiometricCapability> capability(std::optional<QString>) override { co_return BiometricCapability{true, true, true}; }
    QCoro::Task<bool> enable() override { co_return true; }
    QCoro::Task<void> disable() override { co_return; }
    // Unlocking fails here while verify agrees, so a test gets past the confirmation but cannot
    // unlock the vault this way.
    QCoro::Task<BiometricUnlockResult> unlockDetailed() override { co_return BiometricUnlockResult::failed; }
    QCoro::Task<bool> verify(QString) override { co_return true; }
};

// The constructor replaces the services with fakes and SetUp then builds the page on that
// container. A test sets nextOpen, nextSave or a gate, acts on the page, calls waitIdle and reads
// the toast and what the fakes recorded.
class ImportExportTest : public testing::HelperWindowTest {
protected:
    // The overrides must be complete before the container is made, since it takes the list over.
    // The picker callbacks hold this and read the members when they are called, so a test can
    // change the answers after the page is up.
    ImportExportTest()
    {
        std::vector<rx::Override> o;
        o.push_back(rx::overrideWithValue(importServiceProvider, std::shared_ptr<ImportService>(imports)));
        o.push_back(rx::overrideWithValue(openLocationPickerProvider,
                                          OpenLocationPicker([this](QWidget*, QString label, QStringList extensions, bool)
                                                                 -> QCoro::Task<std::optional<QString>> {
                                              // Counted before the gate, so a picker that is still
                                              // open is already included.
                                              ++picks;
                                              // For the label CSV with the extensions csv and txt
                                              // this gives "CSV:csv,txt".
                                              pickedFilter = label + QLatin1Char(':') + extensions.join(QLatin1Char(','));
                                              if (holdPick) {
                                                  async::Completer<void> gate = *holdPick;
                                                  co_await gate;
                                              }
                                              // Read after the gate, so the answer can be chosen
                                              // while the picker is held; nullopt is a cancelled
                                              // picker.
                                              std::optional<QString> chosen = nextOpen; // not moved from
                                              co_return chosen;
                                          })));
        o.push_back(rx::overrideWithValue(saveLocationPickerProvider,
                                          SaveLocationPicker([this](QWidget*, QString name, QList<AcceptedTypeGroup>)
                                                                 -> QCoro::Task<std::optional<QString>> {
                                              // Noted even when the save is cancelled. An empty
                                              // suggested therefore means that the page never got
                                              // as far as asking for a place.
                                              suggested = name;
                                              std::optional<QString> chosen = nextSave;
                                              co_return chosen;
                                          })));
        // The fake is made when the provider is first read, and info is null until then. A test
        // that sets up info before the page has used it must read the provider first.
        o.push_back(rx::overrideWith(vaultInfoServiceProvider, [this](rx::Ref& ref) -> std::shared_ptr<VaultInfoService> {
            info = std::make_shared<FakeVaultInfo>(ref.scheduler());
            return info;
        }));
        // The preferences file is in this test's temporary directory, so settings do not carry
        // over from one test to another.
        o.push_back(rx::overrideWithValue(
            preferencesServiceProvider,
            std::make_shared<PreferencesService>(PreferenceStore::openFile(dir.filePath(u"p.ini"_s)))));
        o.push_back(rx::overrideWith(vaultServiceProvider, [](rx::Ref& ref) -> std::unique_ptr<VaultService> {
            return std::make_unique<RefusingBackupVault>(ref);
        }));
        o.push_back(rx::overrideWithValue(biometricServiceProvider,
                                          std::shared_ptr<BiometricService>(std::make_shared<AgreeingBiometrics>())));
        container = std::make_unique<rx::Container>(clock, std::move(o));
    }

    void SetUp() override
    {
        HelperWindowTest::SetUp();
        page = new ImportExportPage(*container, &window);
        page->setGeometry(window.rect());
        page->show();
        settle();
    }
    // Open dialogs are closed and given time to finish while the page still exists; then the page
    // goes, before the container it was built on. A test that deleted the page itself must have
    // set it to null, which makes the delete here do nothing.
    void TearDown() override
    {
        for (SettingsDialog* d : host->findChildren<SettingsDialog*>())
            d->close();
        if (auto* confirm = host->findChild<ConfirmDialog*>())
            confirm->dismiss();
        settle();
        delete page;
        settle();
        HelperWindowTest::TearDown();
    }

    // Returns the full path, and replaces an earlier file of the same name. The file is closed on
    // return, so the bytes are there for the page to read. EXPECT is used because ASSERT cannot
    // return from a function with a value.
    QString fixture(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    bool idle() { return !page->isBusy(); }
    // Settles before each look, so work that is ready gets to run, and gives up after five
    // seconds. The ASSERT leaves only this function: the calling test goes on after a timeout. It
    // needs a live page, so a test that deletes the page has to wait on something else.
    void waitIdle() { ASSERT_TRUE(QTest::qWaitFor([this] { settle(); return idle(); }, 5000)); }

    QTemporaryDir dir;
    std::shared_ptr<FakeImports> imports = std::make_shared<FakeImports>();
    std::shared_ptr<FakeVaultInfo> info;
    std::optional<QString> nextOpen;
    std::optional<QString> nextSave;
    QString suggested;
    int picks = 0;
    QString pickedFilter;
    std::optional<async::Completer<void>> holdPick;
    // Declared after the directory and the fakes, so it is destroyed before them.
    std::unique_ptr<rx::Container> container;
    ImportExportPage* page = nullptr;
};

} // namespace pelmora::ui::testing
