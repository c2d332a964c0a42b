/*
 * Declares the page that shows a recovery key and saves the kit; the accessors expose the
 * displayed texts and the state behind the buttons.
 */
#pragma once

#include "platform/rx/rx.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

namespace pelmora {
class ZavixButton;
class ZavixLabel;
} // namespace pelmora

namespace pelmora::ui {

class AuthScaffold;

// "/welcome/kit": the recovery key made for this visit and the Emergency Kit.
class SaveEmergencyKitPage : public QWidget {
    Q_OBJECT
public:
    SaveEmergencyKitPage(rx::Container& container, QString location, QWidget* parent = nullptr);

    // Returns the text on display, which can be a placeholder; hasKey() tells whether it is a real
    // key.
    QString recoveryKey() const { return key_; }
    QString fingerprint() const { return fingerprint_; }
    bool isSaved() const { return saved_; }
    bool hasKey() const { return keyReady_; }
    ZavixButton* downloadButton() const { return download_; }
    ZavixButton* continueButton() const { return continue_; }

private:
    QCoro::Task<> loadFingerprint();
    QCoro::Task<> loadKey();
    QCoro::Task<> download();
    QCoro::Task<> finish();
    void refresh();

    // Held by reference, so the container must outlive the page.
    rx::Container& container_;
    AuthScaffold* scaffold_;
    ZavixLabel* keyValue_;
    ZavixLabel* fingerprintValue_;
    ZavixButton* download_;
    ZavixButton* continue_;
    QString key_;
    QString fingerprint_;
    bool keyReady_ = false;
    // Keeps refresh() from setting the download handler a second time.
    bool downloadArmed_ = false;
    bool busy_ = false;
    // Set by the first successful save and never cleared.
    bool saved_ = false;
};

} // namespace pelmora::ui
