/*
 * Declares the page for an account without a vault, with accessors for its controls and state.
 */
#pragma once

#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

namespace pelmora {
class ZavixButton;
class ZavixLabel;
} // namespace pelmora

namespace pelmora::ui {

class AuthScaffold;
class AuthLink;

// "/restore": an account record without a vault on this device.
class RestoreAccountPage : public QWidget {
    Q_OBJECT
public:
    RestoreAccountPage(rx::Container& container, QString location, QWidget* parent = nullptr);

    // Has no value until the load has ended, nor after a failed one. It may also hold an empty
    // string, for which no pill is shown.
    std::optional<QString> fingerprint() const { return fingerprint_; }
    QWidget* fingerprintPill() const { return pill_; }
    ZavixButton* restoreButton() const { return restore_; }
    ZavixButton* createButton() const { return create_; }
    AuthLink* eraseLink() const { return erase_; }
    bool isBusy() const { return busy_; }

    // Asks for confirmation first, and does nothing while an erase is running.
    void erase();

private:
    QCoro::Task<> loadFingerprint();
    QCoro::Task<> eraseConfirmed();
    void setBusy(bool busy);

    // Held by reference, so the container must outlive the page.
    rx::Container& container_;
    AuthScaffold* scaffold_;
    QWidget* pill_;
    ZavixLabel* pillLabel_;
    ZavixButton* restore_;
    ZavixButton* create_;
    AuthLink* erase_;
    std::optional<QString> fingerprint_;
    bool busy_ = false;
};

} // namespace pelmora::ui
