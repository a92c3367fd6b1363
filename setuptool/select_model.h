#pragma once
// The start-up window: the recorder model and the video standard, chosen by
// the user or taken from the live client's command line, and the language of
// the user interface.
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QComboBox;
class QPushButton;
class QRadioButton;

namespace falbrek {

struct SetupState;

class SelectModelForm : public QDialog {
    Q_OBJECT
public:
    // onOk opens the main window; onClose ends the program.
    SelectModelForm(SetupState& s, std::function<void()> onOk, std::function<void()> onClose,
                    QWidget* parent = nullptr);

    // Settles language, model and video type; with a well-formed command line
    // it presses OK by itself. true when the window waits for the user.
    bool FormLoad(const std::vector<std::string>& args);

    void Combo_Model_Click(int listIndex);
    void Video_Type_Click(int index);
    void cmd_OK_Click();
    void cmd_Close_Click();
    void LoadLanguage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void chooseLanguage();
    bool isEnter(QEvent* event) const;

    SetupState& s_;
    std::function<void()> onOk_;
    std::function<void()> onClose_;
    bool done_ = false;
    QComboBox* model_ = nullptr;
    QButtonGroup* videoType_ = nullptr;
    QRadioButton* video_[2] = {};
};

} // namespace falbrek
