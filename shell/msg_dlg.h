#pragma once
// The wait box (dialog 179): a text and a step count; while it waits the
// main window is disabled. So far the counting, showing and hiding; the
// skin, the animation and what Cancel undoes come with the box itself.
#include <QDialog>
#include <QString>
#include <atomic>
#include <string>

#include "platform/sync.h"

class QLabel;
class QPushButton;

class CMsgDlg : public QDialog {
public:
    static constexpr int kCancelButton = 1140;

    explicit CMsgDlg(QWidget* parent = nullptr);

    // Hidden, both counts 0.
    bool CreateBox(QWidget* parent);
    // UI thread.
    void StartProgress(int count, const std::string& text, int mode, int kind);
    // Any thread; the window work goes to the UI thread.
    void StepProgress(const std::string& text);

    QPushButton* CancelButton() const { return m_cancel; }
    QString Text() const;

    std::atomic<int> m_expected{0};
    std::atomic<int> m_finished{0};
    std::atomic<int> m_kind{0};
    std::atomic<int> m_mode{0};

private:
    void closeBox();

    vx::CriticalSection m_lock;
    QLabel* m_label;
    QPushButton* m_cancel;
};
