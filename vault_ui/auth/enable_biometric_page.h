#pragma once

#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QWidget>

namespace pelmora {
class ZavixButton;
} // namespace pelmora

namespace pelmora::ui {

class AuthScaffold;

// "/welcome/biometric": biometric unlock on, or skipped; either way onboarding
// ends here and the vault created a moment ago stays unlocked.
class EnableBiometricPage : public QWidget {
    Q_OBJECT
public:
    EnableBiometricPage(rx::Container& container, QString location, QWidget* parent = nullptr);

    ZavixButton* enableButton() const { return enable_; }
    ZavixButton* skipButton() const { return skip_; }
    bool isBusy() const { return busy_; }

    void enable();
    void finish();

private:
    QCoro::Task<> enableFlow();
    void setBusy(bool busy);

    rx::Container& container_;
    AuthScaffold* scaffold_;
    ZavixButton* enable_;
    ZavixButton* skip_;
    bool busy_ = false;
};

} // namespace pelmora::ui
