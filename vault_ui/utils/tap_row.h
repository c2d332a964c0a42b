#pragma once

#include "design_system/components/zavix_interactive.h"

#include <functional>
#include <utility>

namespace pelmora::ui {

// A focusable pressable row or chip of a screen that runs its callback on a
// tap or an activation key; subclasses paint it from the interaction state.
class TapRow : public ZavixInteractive {
public:
    explicit TapRow(std::function<void()> onTap, QWidget* parent = nullptr)
        : ZavixInteractive({.pointerCursor = true, .takesFocus = true, .keyActivation = true}, parent),
          onTap_(std::move(onTap))
    {
    }

protected:
    void activate() override
    {
        if (onTap_)
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

} // namespace pelmora::ui
