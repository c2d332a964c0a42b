#pragma once

#include "vault_ui/vault/list/list_note.h"

namespace pelmora {
class ZavixTextLink;
}

namespace pelmora::ui {

class SettingsDialog;

// The tinted note over the AI-readable slice: what the assistant may reach,
// and a "Learn more" link to the help dialog.
class AiReadableHint : public ListNote {
    Q_OBJECT
public:
    explicit AiReadableHint(QWidget* parent = nullptr);

    ZavixTextLink* learnMore() const { return learnMore_; }

private:
    ZavixTextLink* learnMore_ = nullptr;
};

// How items are opened to an AI assistant and what it may do with them.
SettingsDialog* showAiReadableHelp(QWidget* context);

} // namespace pelmora::ui
