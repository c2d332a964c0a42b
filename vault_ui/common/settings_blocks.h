#pragma once

// Small blocks the settings dialogs and sub-pages share: numbered steps, a
// box of copyable code and an accent note.

#include "design_system/theme/themed_widget.h"

#include <QString>

class QLabel;

namespace pelmora::ui {

// Puts text on the ordinary clipboard (nothing here is a secret) and toasts.
void copySettingsText(QWidget* context, const QString& text, const QString& toast);

enum class SettingsStepLook {
    filled, // white number on the accent colour, the text in the text colour
    soft,   // accent number on the accent-soft colour, the text secondary
};

// The step number on a small circle.
class SettingsStepDot : public ThemedWidget {
public:
    SettingsStepDot(int number, SettingsStepLook look, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int number_;
    SettingsStepLook look_;
};

// The dot, then the text, aligned at the top.
QWidget* makeSettingsStep(int number, const QString& text, SettingsStepLook look, QWidget* parent);

struct SettingsCodeBoxOptions {
    QString objectName;
    QString textName;    // the code label's object name
    QString copyName;    // the copy button's object name
    QString copiedToast; // shown after a copy
    // With a caption, a head line holds it and a "Copy" button over the
    // code; without, an icon button stands at the code's end and the code wraps.
    QString caption;
};

// Selectable monospace code on the fill colour with a thin border.
class SettingsCodeBox : public ThemedWidget {
public:
    SettingsCodeBox(const QString& code, const SettingsCodeBoxOptions& options, QWidget* parent = nullptr);

protected:
    void themeChanged() override;
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    QLabel* text_ = nullptr;
};

// Small accent text on the accent-soft colour.
class SettingsNoteBox : public ThemedWidget {
public:
    SettingsNoteBox(const QString& text, bool roomy, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
};

} // namespace pelmora::ui
