#pragma once

#include "design_system/icons/zavix_icons.h"
#include "design_system/theme/themed_widget.h"
#include "design_system/tokens/button_tokens.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace pelmora {
class OverlayLayer;
class ZavixButton;
struct ZavixButtonOptions;
} // namespace pelmora

namespace pelmora::ui {

// A general modal card of the settings pages: a title, a scrolling body at
// most `maxContentWidth` wide and a button bar. A click beside the card closes
// it when dismissible.
class SettingsDialog : public ThemedWidget {
    Q_OBJECT
public:
    // With a title icon, the glyph stands before the title, in the accent
    // colour unless another role is given (a warning's alert).
    static SettingsDialog* open(QWidget* context, QString title, QWidget* body, int maxContentWidth,
                                bool dismissible, std::optional<ZavixIcons> titleIcon = std::nullopt,
                                ZavixColorRole titleIconRole = ZavixColorRole::accent);
    ~SettingsDialog() override;

    // Adds a button at the end of the bar.
    ZavixButton* addButton(const QString& label, bool primary, std::function<void()> onPressed);
    ZavixButton* addButton(const QString& label, ZavixButtonVariant variant, ZavixButtonSize size,
                           std::function<void()> onPressed);
    ZavixButton* addButton(const QString& label, const ZavixButtonOptions& options, std::function<void()> onPressed);
    QWidget* body() const { return body_; }
    void close();
    bool isClosing() const { return closing_; }
    // Re-fits the card after its body changed height.
    void refit();
    // What Escape does in a dialog a click beside it does not close (its
    // Cancel, say); without it Escape is the layer's.
    void setOnEscape(std::function<void()> onEscape) { onEscape_ = std::move(onEscape); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    int maxContentWidth() const { return maxContentWidth_; }

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SettingsDialog(QString title, QWidget* body, int maxContentWidth, std::optional<ZavixIcons> titleIcon,
                   ZavixColorRole titleIconRole);

    std::function<void()> onEscape_;

    QWidget* body_;
    QWidget* heading_ = nullptr;   // none when the body carries its own
    QWidget* titleIcon_ = nullptr; // the glyph before the title, when asked for
    int maxContentWidth_;
    QHBoxLayout* bar_ = nullptr;
    QPointer<OverlayLayer> layer_;
    bool closing_ = false;
};

} // namespace pelmora::ui
