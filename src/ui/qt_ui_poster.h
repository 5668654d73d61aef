#pragma once

#include <QObject>
#include <QPointer>
#include <mutex>

#include "core/ui_poster.h"

namespace orvanta {

// Posts functions to the Qt event loop of the thread that owns `context` (the UI thread).
// Functions posted from one thread arrive in posting order, because queued events to one
// receiver keep their order. After shutdown() (the window is going away) posts are dropped,
// and pending ones die with the context object.
class QtUiPoster final : public UiPoster {
public:
    explicit QtUiPoster(QObject* context) : context_(context) {}

    void post(std::function<void()> fn, int delay_ms = 0) override;

    // Called on the UI thread before the context object is destroyed.
    void shutdown();

private:
    std::mutex mutex_;
    QObject* context_;
    bool open_ = true;
};

}  // namespace orvanta
