#include "platform/uithread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <map>
#include <mutex>

// Qt's event queue is not instrumented, so ThreadSanitizer cannot see that a
// posted function is made before it runs. Under ThreadSanitizer the post and
// the run are marked as one release and one acquire on the posted event:
// what the poster did before posting happens before the function, and a
// race inside the function is still reported.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VX_UI_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VX_UI_TSAN 1
#endif

#ifdef VX_UI_TSAN
#include <sanitizer/tsan_interface.h>
#define VX_HANDED_OVER(addr) __tsan_release(addr)
#define VX_TAKEN_OVER(addr) __tsan_acquire(addr)
#else
#define VX_HANDED_OVER(addr) ((void)(addr))
#define VX_TAKEN_OVER(addr) ((void)(addr))
#endif

namespace vx::ui {
namespace {

const QEvent::Type kRunEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// The thread that waits in call(): released when its event is gone, run or
// dropped undelivered (the application went away).
struct Waiter {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool ran = false;
};

// One function on its way to the UI thread. It is made whole before it is
// posted; Qt carries only the pointer and deletes it on the UI thread.
class RunEvent final : public QEvent {
public:
    RunEvent(std::function<void()> fn, Waiter* waiter, QObject* context)
        : QEvent(kRunEvent), fn_(std::move(fn)), waiter_(waiter), context_(context), guarded_(context != nullptr) {}
    ~RunEvent() override {
        VX_TAKEN_OVER(this); // also when dropped without running
        fn_ = nullptr;
        if (waiter_) {
            std::lock_guard<std::mutex> lk(waiter_->mu);
            waiter_->ran = ran_;
            waiter_->done = true;
            waiter_->cv.notify_all();
        }
    }
    void run() {
        VX_TAKEN_OVER(this);
        if (guarded_ && !context_)
            return; // its context went first
        fn_();
        ran_ = true;
    }

private:
    std::function<void()> fn_;
    Waiter* waiter_;
    QPointer<QObject> context_;
    bool guarded_;
    bool ran_ = false;
};

class Runner final : public QObject {
protected:
    bool event(QEvent* e) override {
        VX_TAKEN_OVER(e); // before reading the event at all
        if (e->type() != kRunEvent)
            return QObject::event(e);
        static_cast<RunEvent*>(e)->run();
        return true;
    }
};

// The runner of the current application, living on its thread. It goes with
// the application, and its undelivered events with it. Other threads with an
// event loop get a runner each, which goes when the thread finishes.
// Recursive: a function dropped there may post from its destructor.
std::recursive_mutex g_mu;
QCoreApplication* g_app = nullptr;
Runner* g_runner = nullptr;
std::map<QThread*, Runner*> g_threadRunners;

Runner* threadRunner(QThread* t) {
    auto it = g_threadRunners.find(t);
    if (it != g_threadRunners.end())
        return it->second;
    auto* runner = new Runner;
    runner->moveToThread(t);
    // finished is emitted on the thread itself, where the runner lives.
    QObject::connect(t, &QThread::finished, runner, [t, runner] {
        std::lock_guard<std::recursive_mutex> lk(g_mu);
        g_threadRunners.erase(t);
        delete runner;
    }, Qt::DirectConnection);
    g_threadRunners[t] = runner;
    return runner;
}

// Posts under g_mu, so that the runner cannot go meanwhile. False (and fn
// left as it was) without an application. With a context, fn runs on the
// context's thread unless the context is gone by then.
bool postRun(std::function<void()>&& fn, Waiter* waiter, QObject* context = nullptr) {
    std::lock_guard<std::recursive_mutex> lk(g_mu);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (context && context->thread() != app->thread()) {
        auto* ev = new RunEvent(std::move(fn), waiter, context);
        VX_HANDED_OVER(ev);
        QCoreApplication::postEvent(threadRunner(context->thread()), ev);
        return true;
    }
    if (g_app != app || !g_runner) {
        auto* runner = new Runner;
        runner->moveToThread(app->thread());
        QObject::connect(app, &QObject::destroyed, [runner] {
            std::lock_guard<std::recursive_mutex> lk(g_mu);
            if (g_runner == runner) {
                g_runner = nullptr;
                g_app = nullptr;
            }
            delete runner;
        });
        g_app = app;
        g_runner = runner;
    }
    auto* ev = new RunEvent(std::move(fn), waiter, context);
    VX_HANDED_OVER(ev);
    QCoreApplication::postEvent(g_runner, ev);
    return true;
}

} // namespace

bool isUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void post(std::function<void()> fn) {
    if (!fn)
        return;
    if (!postRun(std::move(fn), nullptr))
        fn(); // no application: at once, on this thread
}

bool postTo(QObject* context, std::function<void()> fn) {
    if (!context || !fn)
        return false;
    return postRun(std::move(fn), nullptr, context);
}

void takenOver(const QEvent* e) { VX_TAKEN_OVER(const_cast<QEvent*>(e)); }

bool call(const std::function<void()>& fn) {
    if (!fn)
        return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return true;
    }
    Waiter w;
    if (!postRun([&fn] { fn(); }, &w))
        return false;
    std::unique_lock<std::mutex> lk(w.mu);
    w.cv.wait(lk, [&] { return w.done; });
    return w.ran;
}

} // namespace vx::ui
