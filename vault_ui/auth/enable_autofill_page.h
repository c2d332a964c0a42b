#pragma once

#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QWidget>

namespace pelmora {
class ZavixButton;
} // namespace pelmora

namespace pelmora::ui {

class AuthScaffold;

// "/welcome/autofill": opens the system AutoFill settings and leaves as soon
// as AutoFill is found on when the application becomes active again.
class EnableAutofillPage : public QWidget {
    Q_OBJECT
public:
    EnableAutofillPage(rx::Container& container, QString location, QWidget* parent = nullptr);

    ZavixButton* openButton() const { return open_; }
    ZavixButton* skipButton() const { return skip_; }
    bool isBusy() const { return busy_; }

    void openSettings();
    void finish();
    // Runs on every return of the application to the foreground.
    void checkEnabledAndFinish();

private:
    QCoro::Task<> openFlow();
    QCoro::Task<> checkFlow();
    void setBusy(bool busy);

    rx::Container& container_;
    AuthScaffold* scaffold_;
    ZavixButton* open_;
    ZavixButton* skip_;
    bool busy_ = false;
};

} // namespace pelmora::ui
