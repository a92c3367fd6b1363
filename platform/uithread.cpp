#include "platform/uithread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <memory>

namespace vx::ui {

bool isUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void post(std::function<void()> fn) {
    if (!fn)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

bool call(const std::function<void()>& fn) {
    if (!fn)
        return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return true;
    }
    // If the event is dropped undelivered (application destroyed), Qt still
    // releases the waiting thread; ran then stays false.
    bool ran = false;
    QMetaObject::invokeMethod(
        app, [&] { fn(); ran = true; }, Qt::BlockingQueuedConnection);
    return ran;
}

} // namespace vx::ui
