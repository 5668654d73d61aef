#include "ui/qt_ui_poster.h"

#include <QMetaObject>
#include <QTimer>

namespace orvanta {

void QtUiPoster::post(std::function<void()> fn, int delay_ms) {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    QObject* context = context_;
    if (delay_ms <= 0) {
        QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
        return;
    }
    // Timers must be started on the thread that owns the context, so hop there first.
    QMetaObject::invokeMethod(
        context, [context, delay_ms, fn = std::move(fn)] { QTimer::singleShot(delay_ms, context, fn); },
        Qt::QueuedConnection);
}

void QtUiPoster::shutdown() {
    std::lock_guard lock(mutex_);
    open_ = false;
}

}  // namespace orvanta
