#pragma once
// The tool's main window: page buttons on the left, the page area, the
// menus, the status bar and the transfer timers. The pages fill their
// frames as they are built.
#include <QMainWindow>

#include <array>
#include <functional>

#include "setuptool/settings_file.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace falbrek {

struct SetupState;

class MainForm : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kPageCount = 7;

    // onEnd ends the program.
    MainForm(SetupState& s, std::function<void()> onEnd, QWidget* parent = nullptr);
    ~MainForm() override;

    void FormLoad();
    void Menu_Click(int index);
    void SetMenuCaption();
    void ChangeLanguage(int row);
    void Language_Click(int index);
    void Menu_About_Click();
    void Menu_Exit_Click();
    void Menu_UpLoad_Click();
    void CtrlValueSetting();

    // The menu of a design name ("Menu_File") and the item of one ("Menu_Open").
    QMenu* menuNamed(const QString& name) const;
    QAction* actionNamed(const QString& name) const;
    // The page frames in button order.
    QWidget* page(int index) const;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildMenus();
    void buildPages();
    void buildStatusBar();
    void FormActivate();
    void FormUnload();
    MainFormHooks hooks();
    void placePage(QWidget* page);

    SetupState& s_;
    std::function<void()> onEnd_;
    std::array<QPushButton*, 8> buttons_{};
    std::array<QWidget*, kPageCount> pages_{};
    QWidget* frame_ = nullptr;
    QLabel* statusPicture_ = nullptr;
    QLabel* comport_ = nullptr;
    QLabel* setupPanel_ = nullptr;
    QTimer* timerNetwork_ = nullptr;
    QTimer* timerSend_ = nullptr;
    QTimer* timerReceive_ = nullptr;
    std::array<QAction*, 19> languages_{};
    bool ended_ = false;
};

} // namespace falbrek
