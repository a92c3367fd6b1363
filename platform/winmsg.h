#pragma once
// Window messages addressed by window title.
//
// A window registers its title (TitledWindow); any thread of this process or
// any process of the same user finds it by title and posts (asynchronous) or
// sends (synchronous, with a time-out) a message number with two integers.
// The handler always runs on the thread of the window's context object (a
// widget, or the application object: the UI thread).
//
// Between processes each window listens on a local socket in
// vx::paths::busDir(); both ends check that the peer runs as the same user.
// Needs an application object in the receiving process.
#include <cstdint>
#include <memory>
#include <functional>
#include <string>
#include <string_view>

class QObject;

namespace vx {

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr std::uint32_t kSendMessageTimeoutMs = 5000;

namespace winmsg_detail {
struct Window;
struct Target;
} // namespace winmsg_detail

// Registered for as long as it lives. Create, retitle and destroy it on the
// thread of its context.
class TitledWindow {
public:
    using Handler = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)>;

    // context: the object whose thread runs the handler; null = the
    // application object. Messages for a context that is gone are refused.
    TitledWindow(std::string_view title, Handler handler, QObject* context = nullptr);
    ~TitledWindow();
    TitledWindow(const TitledWindow&) = delete;
    TitledWindow& operator=(const TitledWindow&) = delete;

    void setTitle(std::string_view title);
    std::string title() const;
    // False when other processes cannot reach it (bus folder unusable); the
    // window is still found inside this process.
    bool reachableFromOtherProcesses() const;

private:
    std::shared_ptr<winmsg_detail::Window> w_;
};

// What FindWindow found: a window of this process or of another one. Empty
// (false) when no window had the title.
class WindowHandle {
public:
    WindowHandle() = default;
    explicit operator bool() const { return t_ != nullptr; }
    bool isLocal() const;
    const std::shared_ptr<const winmsg_detail::Target>& target() const { return t_; }

private:
    friend WindowHandle FindWindow(std::string_view title);
    std::shared_ptr<const winmsg_detail::Target> t_;
};

// Windows of this process first, then the bus.
WindowHandle FindWindow(std::string_view title);

// Queues the message for the window's thread; false when the window is gone.
bool PostMessage(const WindowHandle& window, UINT msg, WPARAM wParam, LPARAM lParam);

// Runs the handler on the window's thread and waits for its result (at once
// when called on that thread). False when the window is gone or the handler
// did not answer within timeoutMs. While it waits, the calling thread keeps
// handling messages sent to its own windows, so two windows sending to one
// another do not stall.
bool SendMessage(const WindowHandle& window, UINT msg, WPARAM wParam, LPARAM lParam,
                 LRESULT* result = nullptr, std::uint32_t timeoutMs = kSendMessageTimeoutMs);

} // namespace vx
