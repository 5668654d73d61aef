#pragma once

#include <functional>

namespace orvanta {

// Runs a function on the UI thread. Workers never touch a widget: they post the work here.
// post() is callable from any thread and returns at once; functions posted from one thread run
// in the order they were posted. After the window is gone, posting does nothing.
class UiPoster {
public:
    virtual ~UiPoster() = default;
    virtual void post(std::function<void()> fn, int delay_ms = 0) = 0;
};

}  // namespace orvanta
