#pragma once
// The single notify box of the live client (dialog 199), created once by the
// main window. So far it only exists; showing notices comes with the box.
#include <QDialog>
#include <string>

struct MessageBoxParam {
    std::string text1;
    std::string text2;
    int showOk = 0;
    int timeoutMs = 20000;
    QWidget* disable = nullptr;
    int animation = 1;
    int beep = 0;
};

class VXMessageBox : public QDialog {
public:
    // Created hidden on the first call, with the main window as parent.
    static VXMessageBox* Instance();

    // 1, or 0 for a null request.
    int Show(const MessageBoxParam* request);
    int Hide();

private:
    explicit VXMessageBox(QWidget* parent);
    MessageBoxParam m_request;
};
