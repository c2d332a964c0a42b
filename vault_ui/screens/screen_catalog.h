#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

#include "platform/rx/rx.h"

class QWidget;

namespace pelmora::ui {

// What a state's builder gets: a container with sample services, and a
// window that is already themed, localised, sized and has its overlay host.
struct ScreenSample {
    rx::Container& container;
    QWidget* window;
};

// One picture of one screen: "<screen>-<state>-<light|dark>-<en|zh>.png".
struct ScreenState {
    QString screen;
    QString state;
    QSize size;
    std::function<void(ScreenSample&)> build;
    // Services of this state beside the sample ones (none: the samples alone).
    std::function<std::vector<rx::Override>()> overrides = {};
};

// Every screen state the renderer draws; each module adds its own.
class ScreenCatalog {
public:
    void add(ScreenState state) { states_.push_back(std::move(state)); }
    const std::vector<ScreenState>& states() const { return states_; }

private:
    std::vector<ScreenState> states_;
};

} // namespace pelmora::ui
