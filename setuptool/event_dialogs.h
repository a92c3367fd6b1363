#pragma once
// The event page's e-mail and FTP dialogs. Both show the stored settings
// when they load and store them at OK; a stored byte that a list or an
// option pair does not offer leaves that control without a choice, and OK
// then keeps the byte. Text boxes the operator did not touch keep their
// bytes too.
#include <QDialog>

#include <array>

class QPushButton;

namespace falbrek {

struct SetupState;
class FormCombo;
class OptionRow;
class TextBox;

class EmailForm : public QDialog {
    Q_OBJECT
public:
    EmailForm(SetupState& s, QWidget* parent = nullptr);

    void FormLoad();
    void ShowSettings();
    // Stores everything and closes, or refuses a port that is no number of
    // 0 to 9999 with message 270 and stores nothing at all (false).
    bool cmd_OK_Click();
    void cmd_Cancel_Click();

protected:
    // Enter in any control is OK.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    SetupState& s_;
    std::array<TextBox*, 4> receivers_{};
    TextBox* sender_ = nullptr;
    FormCombo* send_ = nullptr;
    OptionRow* prohibition_ = nullptr;
    FormCombo* start_ = nullptr;
    FormCombo* end_ = nullptr;
    std::array<OptionRow*, 5> contents_{};
    TextBox* server_ = nullptr;
    TextBox* port_ = nullptr;
    OptionRow* authentication_ = nullptr;
    TextBox* id_ = nullptr;
    TextBox* password_ = nullptr;
    OptionRow* ssl_ = nullptr;
    OptionRow* mime_ = nullptr;
};

class FTPForm : public QDialog {
    Q_OBJECT
public:
    FTPForm(SetupState& s, QWidget* parent = nullptr);

    void FormLoad();
    void ShowSettings();
    void Combo_FTPTrigger_Channel_Click();
    void ApplyTriggerToAll();
    void cmd_OK_Click();
    void cmd_Cancel_Click();

private:
    SetupState& s_;
    TextBox* server_ = nullptr;
    TextBox* id_ = nullptr;
    TextBox* password_ = nullptr;
    TextBox* path_ = nullptr;
    FormCombo* image_ = nullptr;
    OptionRow* dataType_ = nullptr;
    FormCombo* channel_ = nullptr;
    OptionRow* sensor_ = nullptr;
    OptionRow* motion_ = nullptr;
};

} // namespace falbrek
