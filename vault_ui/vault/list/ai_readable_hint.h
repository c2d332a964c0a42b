#pragma once

#include "design_system/theme/themed_widget.h"

namespace pelmora {
class ZavixTextLink;
}

namespace pelmora::ui {

class SettingsDialog;

// The tinted note over the AI-readable slice: what the assistant may reach,
// and a "Learn more" link to the help dialog.
class AiReadableHint : public ThemedWidget {
    Q_OBJECT
public:
    explicit AiReadableHint(QWidget* parent = nullptr);

    ZavixTextLink* learnMore() const { return learnMore_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZavixTextLink* learnMore_ = nullptr;
};

// How items are opened to an AI assistant and what it may do with them.
SettingsDialog* showAiReadableHelp(QWidget* context);

} // namespace pelmora::ui
