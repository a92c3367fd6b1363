#pragma once
#include <filesystem>
#include <stdexcept>
// Shared by the main-window and application suites: the program folder
// with the client's art and texts, the administrator's answer at the login,
// and the steps the main window reports.
#include <QString>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "link/net_manager.h"
#include "live/vx_live_control.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "shell/main_dlg.h"
#include "site/account.h"
#include "site/prompt_window.h"
#include "tests/support/dvrsim.h"
#include "tests/support/msgbox_recorder.h"
#include "tests/support/sandbox.h"

namespace maintest {

// The pictures and the language file the window loads.
inline void LinkProgramFiles() {
    vxtest::linkFromBuild("Resource");
    vxtest::linkFromBuild("res");
    vxtest::linkFromBuild("Script.txt");
    // The configuration library's stand-in (tests/config), so that the
    // remote-setup dialog finds its exports.
    namespace fs = std::filesystem;
    const fs::path lib = fs::path(vxtest::buildProgramDir()).parent_path() / "tests/standins/full/libDorvik.so";
    if (!fs::exists(lib))
        throw std::runtime_error("not built: " + lib.string());
    const fs::path to = fs::path(vxtest::sandbox().programDir) / "libDorvik.so";
    std::error_code ec;
    fs::remove(to, ec);
    fs::create_symlink(lib, to);
}

// The login prompt answered with the administrator's password (ok) or
// cancelled.
inline void AnswerLogin(vxtest::DialogRecorder& dialogs, bool ok) {
    dialogs.onPrompt([ok](vx::dialogs::Request& r) {
        if (r.kind == prompt::kAdminPassword && ok && !r.values.empty()) {
            r.values[0] = QString::fromStdString(account::InitialAdminPassword());
            return vx::IDOK;
        }
        return vx::IDCANCEL;
    });
}

// Records the main window's steps; runs an action at a step. With
// engineReportsEnd the end-of-threads report is also given when closing
// begins, so a test never depends on the engine's threads being scheduled.
class Steps {
public:
    explicit Steps(bool engineReportsEnd = true) : engineReportsEnd_(engineReportsEnd) {
        CMainDlg::SetTraceHookForTests([this](const std::string& s) { onStep(s); });
    }
    ~Steps() { CMainDlg::SetTraceHookForTests({}); }
    Steps(const Steps&) = delete;
    Steps& operator=(const Steps&) = delete;

    void at(const std::string& step, std::function<void()> action) { actions_.push_back({step, std::move(action)}); }
    std::vector<std::string> all() const {
        std::lock_guard<std::mutex> lk(mu_);
        return steps_;
    }
    bool seen(const std::string& step) const {
        for (const auto& s : all())
            if (s == step)
                return true;
        return false;
    }

private:
    void onStep(const std::string& s) {
        {
            std::lock_guard<std::mutex> lk(mu_);
            steps_.push_back(s);
        }
        if (s == "closing" && engineReportsEnd_)
            if (CMainDlg* m = CMainDlg::Instance())
                if (VXLiveControl* live = m->GetLiveControl())
                    live->MarkThreadsEnded();
        for (auto& [step, action] : actions_)
            if (step == s)
                action();
    }

    bool engineReportsEnd_;
    mutable std::mutex mu_;
    std::vector<std::string> steps_;
    std::vector<std::pair<std::string, std::function<void()>>> actions_;
};

// Real milliseconds; the UI keeps running meanwhile.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    return vxtest::waitUntil([&] {
        vx::PumpMessages();
        return done();
    }, timeoutMs);
}

} // namespace maintest
