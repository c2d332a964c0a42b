#pragma once

#include "app_core/services/vault/smart_paste.h"

#include "design_system/components/zavix_button.h"

#include <functional>

namespace pelmora::rx {
class Container;
}

namespace pelmora::ui {

// The header button of a new login that fills the form from the clipboard:
// it reads the clipboard, finds the accounts in it, lets the user choose one
// when there are several and hands the chosen one to `onPicked`. What was
// read is wiped once it has been handed over.
class SmartPasteButton : public ZavixButton {
public:
    SmartPasteButton(rx::Container& container, std::function<void(const SmartPastePrefill&)> onPicked,
                     QWidget* parent = nullptr);

    // What a press does.
    void fillFromClipboard();

private:
    rx::Container& container_;
    std::function<void(const SmartPastePrefill&)> onPicked_;
};

} // namespace pelmora::ui
