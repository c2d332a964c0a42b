#pragma once

#include "vault_ui/settings/settings_sub_page.h"

#include "app_core/services/sharing/shared_vault_service.h"
#include "design_system/components/zavix_interactive.h"
#include "design_system/theme/themed_widget.h"
#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <memory>

class QVBoxLayout;

namespace pelmora::ui {


// The summary line of a vault row: "<role> · <n> members · v<version>".
QString sharedVaultSummaryLine(bool zh, const SharedVaultSummary& vault);

class KeptColumn;

// One shared vault in the list: the cloud glyph, name, summary and a chevron.
class SharedVaultRow : public ZavixInteractive {
    Q_OBJECT
public:
    SharedVaultRow(QString name, QString summary, bool divider, std::function<void()> onTap, QWidget* parent = nullptr);
    const QString& name() const { return name_; }
    const QString& summary() const { return summary_; }
    bool hasDivider() const { return divider_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void activate() override;

private:
    QString name_;
    QString summary_;
    bool divider_;
    std::function<void()> onTap_;
};

// A circular progress indicator for a first load.
class SharedSpinner : public ThemedWidget {
    Q_OBJECT
public:
    explicit SharedSpinner(QWidget* parent = nullptr);
    // A spinner centred in a row of its own, as a page shows a first load.
    static QWidget* centredRow(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class QVariantAnimation* spin_;
    qreal phase_ = 0;
};

// The screen at "/settings/shared-vaults": the vaults the user belongs to,
// turning sharing on, creating vaults and rotating the own identity.
class SharedVaultListPage : public SettingsSubPage {
    Q_OBJECT
public:
    explicit SharedVaultListPage(rx::Container& container, QWidget* parent = nullptr);
    ~SharedVaultListPage() override;

    // The page's flows, public for the renderer and tests.
    void showEnableAndCreate();
    void showCreateOnly();
    void rotate();

private:
    QString barTitle() const override;
    void rebuild() override;
    QWidget* buildAbout();
    QWidget* buildGuessWarning();
    QWidget* buildEmpty();
    QWidget* buildList(const QList<SharedVaultSummary>& vaults);
    QWidget* buildCreateButton();
    QWidget* buildErrorCard(std::exception_ptr error);
    QString failureText(std::exception_ptr error) const;
    QWidget* buildAdvancedSection();
    static QCoro::Task<void> enableAndCreate(QPointer<SharedVaultListPage> self);
    static QCoro::Task<void> createOnly(QPointer<SharedVaultListPage> self);

    rx::Container& container_;
    QWidget* content_ = nullptr;
    std::unique_ptr<KeptColumn> kept_;
    // What the list area showed last, kept on screen while a reload runs.
    rx::AsyncValue<QList<SharedVaultSummary>> shown_ = rx::AsyncValue<QList<SharedVaultSummary>>::loading();
};

} // namespace pelmora::ui
