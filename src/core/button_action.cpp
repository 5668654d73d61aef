#include "core/button_action.h"

#include <thread>

#include "core/ui_poster.h"

namespace orvanta {

namespace {

// Posts the button's return on the way out of the worker, however it leaves.
class GiveButtonBack {
public:
    GiveButtonBack(UiPoster& ui, WindowPort& window, ActionButton button)
        : ui_(ui), window_(window), button_(button) {}
    ~GiveButtonBack() {
        try {
            WindowPort* window = &window_;
            ActionButton button = button_;
            ui_.post([window, button] { window->set_button_enabled(button, true); });
        } catch (...) {
        }
    }
    GiveButtonBack(const GiveButtonBack&) = delete;
    GiveButtonBack& operator=(const GiveButtonBack&) = delete;

private:
    UiPoster& ui_;
    WindowPort& window_;
    ActionButton button_;
};

}  // namespace

void run_button_action(UiPoster& ui, WindowPort& window, ActionButton button, std::function<void()> work) {
    window.set_button_enabled(button, false);
    try {
        std::thread([&ui, &window, button, work = std::move(work)] {
            GiveButtonBack guard(ui, window, button);
            try {
                work();
            } catch (...) {
            }
        }).detach();
    } catch (...) {
        // No thread could be started: nothing ran, so the button comes straight back.
        window.set_button_enabled(button, true);
    }
}

}  // namespace orvanta
