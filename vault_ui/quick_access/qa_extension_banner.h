#pragma once

#include "design_system/theme/themed_widget.h"

#include <QString>

#include <functional>

namespace pelmora {
class ZavixButton;
}

namespace pelmora::ui {

// Over the lists while a browser here could take the extension: a shield,
// which browsers, and the way to the set-up guide.
class QaExtensionBanner : public ThemedWidget {
public:
    QaExtensionBanner(QString browsers, QString text, QString guideLabel, std::function<void()> onGuide,
                      QWidget* parent);
    const QString& browsers() const { return browsers_; }
    const QString& text() const { return text_; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QString browsers_;
    QString text_;
    ZavixButton* guide_ = nullptr;
};

// The set-up guide's texts.
QString qaGuideMessage(const QWidget* ctx);

} // namespace pelmora::ui
