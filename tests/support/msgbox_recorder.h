#pragma once
// Records every message box, beep and prompt of the code under test and
// answers it by script, so that no window ever opens. One per test:
//
//   vxtest::DialogRecorder boxes;
//   boxes.answerNext(vx::IDNO);
//   ... code under test ...
//   EXPECT_TRUE(boxes.shown("Failure to init middleware"));
//
// Unscripted boxes take their default button; unscripted prompts are
// cancelled. Safe to use from any thread. Header only, so it links with the
// platform library of the test itself.
#include <QString>

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/dialogs.h"
#include "platform/msgbox.h"

namespace vxtest {

class DialogRecorder {
public:
    using Request = vx::dialogs::Request;

    DialogRecorder() {
        vx::dialogs::setHook([this](Request& r) { return answer(r); });
    }
    ~DialogRecorder() { vx::dialogs::setHook({}); }
    DialogRecorder(const DialogRecorder&) = delete;
    DialogRecorder& operator=(const DialogRecorder&) = delete;

    // The answers of the next message boxes, in order.
    void answerNext(int id) {
        std::lock_guard<std::mutex> lk(mu_);
        answers_.push_back(id);
    }
    // Answers prompts (and any other dialog kind): fills req.values, returns
    // the result.
    void onPrompt(std::function<int(Request&)> responder) {
        std::lock_guard<std::mutex> lk(mu_);
        prompt_ = std::move(responder);
    }

    // Everything asked so far, in order.
    std::vector<Request> requests() const {
        std::lock_guard<std::mutex> lk(mu_);
        return requests_;
    }
    std::vector<Request> boxes() const { return ofKind(vx::dialogs::kMessageBox); }
    int beeps() const { return static_cast<int>(ofKind(vx::dialogs::kBeep).size()); }

    // True when a message box showed exactly this text (and caption, when given).
    bool shown(const QString& text, const QString& caption = QString()) const {
        for (const auto& r : boxes())
            if (r.text == text && (caption.isNull() || r.caption == caption))
                return true;
        return false;
    }

    void clear() {
        std::lock_guard<std::mutex> lk(mu_);
        requests_.clear();
    }

private:
    int answer(Request& r) {
        std::function<int(Request&)> prompt;
        {
            std::lock_guard<std::mutex> lk(mu_);
            if (r.kind == vx::dialogs::kMessageBox) {
                requests_.push_back(r);
                if (answers_.empty())
                    return vx::DefaultButtonResult(r.flags);
                int id = answers_.front();
                answers_.pop_front();
                return id;
            }
            if (r.kind == vx::dialogs::kBeep) {
                requests_.push_back(r);
                return 0;
            }
            prompt = prompt_;
        }
        int result = prompt ? prompt(r) : vx::IDCANCEL;
        std::lock_guard<std::mutex> lk(mu_);
        requests_.push_back(r);   // with the answers filled in
        return result;
    }

    std::vector<Request> ofKind(const char* kind) const {
        std::lock_guard<std::mutex> lk(mu_);
        std::vector<Request> out;
        for (const auto& r : requests_)
            if (r.kind == kind)
                out.push_back(r);
        return out;
    }

    mutable std::mutex mu_;
    std::vector<Request> requests_;
    std::deque<int> answers_;
    std::function<int(Request&)> prompt_;
};

} // namespace vxtest
