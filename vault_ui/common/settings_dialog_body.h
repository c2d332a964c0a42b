#pragma once

#include <QLayout>
#include <QWidget>

namespace pelmora::ui {

// A dialog body that reports its layout's height for a width, so the card
// holding it fits the text once wrapped.
class SettingsDialogBody : public QWidget {
public:
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }
};

} // namespace pelmora::ui
