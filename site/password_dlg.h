#pragma once
// The administrator password prompt that guards the client's start (dialog
// 172) and the change dialog it and the client setup open (dialog 175).
// Both run on the UI thread; their prompts go through the dialog hook
// (site/prompt_window.h: kinds "admin_password" and "password_change").
#include <string>

class QWidget;

class CPasswordDlg {
public:
    static constexpr int kChangeButton = 1036;

    explicit CPasswordDlg(std::string accountFile, QWidget* parent = nullptr);

    // IDOK only when the entered password matches the stored one, IDCANCEL
    // otherwise. A wrong entry shows "Invaild password" and lets the
    // operator try again.
    int DoModal();

    // Reads the stored value; writes the initial password when there is none.
    void OnInitDialog();
    // True when entered matches (the prompt closes with IDOK); otherwise the
    // box is shown and the prompt stays.
    bool OnOK(const std::string& entered, QWidget* owner = nullptr);
    // Runs the change dialog; after a change the stored value is read again.
    void OnChange(QWidget* owner = nullptr);

    std::string m_password;   // the entered password (after IDOK)

private:
    std::string m_file;
    QWidget* m_parent;
    std::string m_stored;
};

class CPasswordChange {
public:
    explicit CPasswordChange(std::string accountFile, QWidget* parent = nullptr);

    // IDOK after a successful change, IDCANCEL otherwise.
    int DoModal();

    // True when the old text matches and the new one is stored (any text,
    // the empty one included); otherwise a box, and the dialog stays.
    bool OnOK(const std::string& oldText, const std::string& newText, QWidget* owner = nullptr);

private:
    std::string m_file;
    QWidget* m_parent;
};
