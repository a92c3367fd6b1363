#pragma once
// Work handed to the UI thread. Widgets are touched only there; other threads
// change their model under its lock and post the window work here.
//
// The UI thread is the thread of the application object. Without one (a
// console tool) there is no UI thread: post and call run the work at once on
// the calling thread.
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

class QEvent;
class QObject;

namespace vx::ui {

bool isUiThread();

// Fire and forget: fn runs later on the UI thread, in posting order.
void post(std::function<void()> fn);

// Fire and forget: fn runs later on the thread of context (which must run an
// event loop), in posting order, unless context is gone by then. False when
// nothing was posted (no context, no application).
bool postTo(QObject* context, std::function<void()> fn);

// An event filter of the whole application sees events posted from other
// threads before their receiver does: it calls this before reading one.
// Qt's queue hands them over out of the thread sanitizer's sight, so its
// builds mark the hand-over here; other builds do nothing.
void takenOver(const QEvent* e);

// Runs fn on the UI thread and waits for it; inline when already there.
// Only from threads the UI thread never waits for, or both would stall.
// False when fn could not run (the application went away meanwhile).
bool call(const std::function<void()>& fn);

template <class F>
auto callResult(F&& fn) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        call([&] { fn(); });
    } else {
        std::optional<R> r;
        if (!call([&] { r.emplace(fn()); }) || !r)
            throw std::runtime_error("UI thread gone");
        return std::move(*r);
    }
}

} // namespace vx::ui
