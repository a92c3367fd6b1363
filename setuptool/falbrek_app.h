#pragma once
// The program: the start-up window, then the main window, for one run.
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace falbrek {

class MainForm;
class SelectModelForm;
struct SetupState;

class FalbrekApp {
public:
    // onEnd ends the program (the application's event loop).
    FalbrekApp(SetupState& s, std::vector<std::string> args, std::function<void()> onEnd);
    ~FalbrekApp();

    // Loads the start-up window; it shows itself or opens the main window.
    void Start();

    SelectModelForm* selectModel() const { return selectModel_.get(); }
    MainForm* mainForm() const { return mainForm_.get(); }
    bool ended() const { return ended_; }

private:
    void openMainForm();
    void end();

    SetupState& s_;
    std::vector<std::string> args_;
    std::function<void()> onEnd_;
    std::unique_ptr<SelectModelForm> selectModel_;
    std::unique_ptr<MainForm> mainForm_;
    bool ended_ = false;
};

} // namespace falbrek
