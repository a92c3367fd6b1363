/*
 * Runs the program from the start-up window to the main window; both windows report the end
 * through the same callback, which sets the flag before calling onEnd.
 */
#include "setuptool/falbrek_app.h"

#include <QTimer>

#include "setuptool/main_form.h"
#include "setuptool/select_model.h"

namespace falbrek {

FalbrekApp::FalbrekApp(SetupState& s, std::vector<std::string> args, std::function<void()> onEnd)
    : s_(s), args_(std::move(args)), onEnd_(std::move(onEnd)) {}

FalbrekApp::~FalbrekApp() = default;

void FalbrekApp::Start() {
    selectModel_ = std::make_unique<SelectModelForm>(s_, [this] { openMainForm(); }, [this] { end(); });
    // FormLoad may open the main window itself, which empties selectModel_; it must then return
    // false.
    if (selectModel_->FormLoad(args_))
        selectModel_->show();
}

void FalbrekApp::openMainForm() {
    mainForm_ = std::make_unique<MainForm>(s_, [this] { end(); });
    mainForm_->FormLoad();
    mainForm_->show();
    // The start-up window is gone once its OK has returned.
    if (SelectModelForm* done = selectModel_.release())
        done->deleteLater();
}

void FalbrekApp::end() {
    ended_ = true;
    if (onEnd_)
        onEnd_();
}

} // namespace falbrek
