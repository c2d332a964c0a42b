#pragma once

#include <QCoro/QCoroTask>

#include <memory>

namespace pelmora::ui {

// A screen's liveness token: its owner holds the shared_ptr and sets it to
// false (or drops it) when the screen goes; work that resumes later checks it.
inline bool isLive(const std::weak_ptr<bool>& alive)
{
    const std::shared_ptr<bool> live = alive.lock();
    return live && *live;
}

// Starts a task nobody awaits, keeping its frame alive until it finishes;
// the task reports its own errors, so a late exception is dropped here.
inline void runDetachedTask(QCoro::Task<void> task)
{
    auto keep = std::make_shared<QCoro::Task<void>>(std::move(task));
    keep->then([keep]() {}, [keep](const std::exception&) {});
}

} // namespace pelmora::ui
